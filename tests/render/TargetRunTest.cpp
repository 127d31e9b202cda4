// The target engine on its own, as the browser runs it (a spool in memory, the
// writings measured only and the kept one written again, with or without threads
// for the forecasts), against orvanta-render --target on the same audio: bypass
// leaves the chain's output equal to the input, so both start from the same
// samples and must end with the same file, bit for bit.

#include "AudioInput.h"
#include "AudioWriterFactory.h"
#include "MeasuredWritings.h"
#include "RendererCliFixture.h"
#include "SpoolWriting.h"
#include "TargetRun.h"
#include "TestAudioFiles.h"
#include "TestSpeech.h"
#include "YieldingThreads.h"

#include <atomic>
#include <cmath>
#include <string>
#include <vector>

namespace
{
using Signal = std::vector<std::vector<float>>;

/** The spool in memory: each channel whole, the readings last. Its room is
    taken at the start, so a forecast reading it on another thread never sees
    it move; what is spooled so far is published after it is copied in. */
class MemorySpool final : public SpooledAudio
{
public:
    MemorySpool (int numChannels, size_t length) : channels ((size_t) numChannels + 1, std::vector<float> (length)) {}

    std::unique_ptr<Reader> openReader (int) const override { return std::make_unique<MemoryReader> (*this); }

    void append (const float* const* audio, const float* readings, int count)
    {
        const auto at = spooled.load (std::memory_order_relaxed);

        for (size_t channel = 0; channel + 1 < channels.size(); ++channel)
            std::copy_n (audio[channel], count, channels[channel].data() + at);

        std::copy_n (readings, count, channels.back().data() + at);
        spooled.store (at + (size_t) count, std::memory_order_release);
    }

private:
    std::vector<std::vector<float>> channels;
    std::atomic<size_t> spooled { 0 };

    class MemoryReader final : public Reader
    {
    public:
        explicit MemoryReader (const MemorySpool& owner) : spool (owner) {}

        bool read (float* const* destination, int numFrames) override
        {
            if (position + (size_t) numFrames > spool.spooled.load (std::memory_order_acquire))
                return false;

            for (size_t channel = 0; channel < spool.channels.size(); ++channel)
                std::copy_n (spool.channels[channel].data() + position, numFrames, destination[channel]);

            position += (size_t) numFrames;
            return true;
        }

    private:
        const MemorySpool& spool;
        size_t position = 0;
    };
};

constexpr int chunkFrames = 32768; // the renderer's at its default block size

/** `input` (the chain's output) brought to a target in memory, as the browser does. */
Signal runInMemory (const Signal& input, const TargetRun::Format& format, double lufs, double ceilingDbtp,
                    bool withThreads)
{
    const auto numChannels = (int) input.size();
    MemorySpool spool (numChannels, input[0].size());
    YieldingThreads threads;
    TargetRun run (format, lufs, ceilingDbtp, spool, chunkFrames, withThreads ? &threads : nullptr);
    std::vector<float> readings (chunkFrames);

    for (size_t start = 0; start < input[0].size(); start += chunkFrames)
    {
        const auto count = (int) std::min ((size_t) chunkFrames, input[0].size() - start);
        const float* channels[2] = { input[0].data() + start, input[(size_t) numChannels - 1].data() + start };
        run.readPeaks (channels, count, readings.data());

        spool.append (channels, readings.data(), count);
        run.spooled (channels, count);
    }

    run.finishSpooling();
    MeasuredWritings writings (spool, format, run.getTailReadings(), chunkFrames);
    const auto chosen = run.search (lufs, ceilingDbtp, writings);
    EXPECT_TRUE (chosen.has_value());

    if (! chosen)
        return {};

    SpoolWriting writing (spool, format, run.getTailReadings(), run.correctionFor ({ chosen->gainDb, chosen->limitDbtp }),
                          chunkFrames);
    Signal output ((size_t) numChannels);

    for (auto frames = writing.next(); frames.count > 0; frames = writing.next())
        for (int channel = 0; channel < numChannels; ++channel)
            output[(size_t) channel].insert (output[(size_t) channel].end(), frames.channels[channel],
                                             frames.channels[channel] + frames.count);

    return output;
}

/** A file as the renderer reads it (integers scaled exactly). */
Signal readBack (const juce::File& file)
{
    juce::String error;
    const auto input = AudioInput::open (file, error);

    if (input == nullptr)
        return {};

    juce::AudioBuffer<float> buffer (input->getNumChannels(), (int) input->getLengthInSamples());

    if (! input->read (buffer, buffer.getNumSamples()))
        return {};

    Signal signal ((size_t) buffer.getNumChannels());

    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        signal[(size_t) channel].assign (buffer.getReadPointer (channel), buffer.getReadPointer (channel) + buffer.getNumSamples());

    return signal;
}

/** `signal` rounded to whole steps of `bits` and written as an integer WAV file,
    or as float (bits 0); returns what the file holds. */
Signal writeSignal (const juce::File& file, Signal signal, double rate, int bits)
{
    file.deleteFile(); // an output stream would append to it

    if (bits == 0)
    {
        juce::WavAudioFormat wav;
        const auto writer = createAudioWriter (wav, file.createOutputStream(), rate, (int) signal.size(), 32);
        std::vector<const float*> channels;

        for (const auto& channel : signal)
            channels.push_back (channel.data());

        writer->writeFromFloatArrays (channels.data(), (int) channels.size(), (int) signal[0].size());
        return signal;
    }

    const double scale = std::ldexp (1.0, bits - 1);
    std::vector<std::vector<int>> integers (signal.size());

    for (size_t channel = 0; channel < signal.size(); ++channel)
    {
        for (auto& sample : signal[channel])
        {
            const auto step = (int) std::lround ((double) sample * scale);
            integers[channel].push_back (step);
            sample = (float) (step / scale);
        }
    }

    const auto bytes = testfiles::wavFile (1, bits, (int) signal.size(), (int) rate,
                                           testfiles::integerBytes (integers, bits, false, false));
    file.replaceWithData (bytes.getData(), bytes.getSize());
    return signal;
}
} // namespace

TEST_F (RendererCli, TargetRunInMemoryWritesTheRenderersFileWithThreadsOrWithout)
{
    constexpr double rate = 48000.0;

    struct Case
    {
        const char* name;
        int channels, bits;
        bool dither;
        double lufs, ceilingDbtp;
        double peak; // of the input: high ones make the limiter work
    };

    const Case cases[] = {
        { "stereo float, quiet speech brought up into the limiter", 2, 0, false, -14.0, -1.0, 0.3 },
        { "mono float", 1, 0, false, -19.0, -1.0, 0.5 },
        { "stereo 16-bit with dither", 2, 16, true, -16.0, -1.0, 0.5 },
        { "stereo 24-bit with dither under a low ceiling", 2, 24, true, -18.0, -4.0, 0.9 },
        { "mono 16-bit without dither", 1, 16, false, -23.0, -1.0, 0.9 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Longer than a chunk, and not a whole number of them.
        const auto input = writeSignal (folder.getChildFile ("in.wav"), testspeech::speech (c.channels, rate, 5.3, c.peak, 41),
                                       rate, c.bits);
        const auto result = run ("$/in.wav --mode bypass --loudness " + juce::String (c.lufs) + " --true-peak "
                                 + juce::String (c.ceilingDbtp) + (c.dither ? "" : " --no-dither") + " -o $/out.wav");
        ASSERT_EQ (result.exitCode, 0) << result.errorText;
        const auto expected = readBack (folder.getChildFile ("out.wav"));
        ASSERT_EQ (expected.size(), (size_t) c.channels);

        const TargetRun::Format format { c.channels, rate, (std::int64_t) input[0].size(), c.bits, c.dither };

        for (const bool withThreads : { false, true })
        {
            SCOPED_TRACE (withThreads ? "with threads" : "without threads");
            const auto made = runInMemory (input, format, c.lufs, c.ceilingDbtp, withThreads);
            ASSERT_EQ (made.size(), expected.size());

            for (size_t channel = 0; channel < expected.size(); ++channel)
            {
                ASSERT_EQ (made[channel].size(), expected[channel].size());

                for (size_t i = 0; i < expected[channel].size(); ++i)
                    ASSERT_EQ (made[channel][i], expected[channel][i]) << "channel " << channel << ", sample " << i;
            }
        }
    }
}

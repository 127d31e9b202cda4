// Speed of orvanta-render end to end (reading, the chain in Medium, writing):
// eight 10-minute stereo 48 kHz float files rendered into a folder one at a
// time and two at a time, as the command runs a batch, and one such file alone,
// as it is and brought to the podcast target.
// Wall time, since the point of a batch is the cores it keeps busy. The inputs
// (1.8 GB) are made once, in a temporary folder, only when these run.

#include "AudioWriterFactory.h"
#include "BatchPlan.h"
#include "BatchRunner.h"
#include "FileJob.h"
#include "RenderOptions.h"

#include <benchmark/benchmark.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <memory>

namespace
{
constexpr int numFiles = 8;
constexpr double sampleRate = 48000.0;
constexpr double secondsPerFile = 600.0;

/** A few seconds of sound to repeat: the bundled voice sample as stereo, or a
    tone with level changes when it cannot be read. */
juce::AudioBuffer<float> sourceSound()
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    if (std::unique_ptr<juce::AudioFormatReader> reader { formats.createReaderFor (juce::File (ORVANTA_VOICE_SAMPLE)) })
    {
        juce::AudioBuffer<float> sound (2, (int) reader->lengthInSamples);
        reader->read (&sound, 0, sound.getNumSamples(), 0, true, true);
        return sound;
    }

    juce::AudioBuffer<float> sound (2, (int) sampleRate * 10);

    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < sound.getNumSamples(); ++i)
            sound.setSample (channel, i, (float) ((i / 12000 % 3 == 0 ? 0.02 : 0.4) * std::sin (0.03 * i + channel)));

    return sound;
}

/** The batch's input folder and an output folder, removed at exit. */
struct BatchFolders
{
    BatchFolders()
    {
        const auto sound = sourceSound();
        input.createDirectory();
        output.createDirectory();
        juce::WavAudioFormat wav;
        const auto length = (juce::int64) (secondsPerFile * sampleRate);

        for (int file = 0; file < numFiles; ++file)
        {
            const auto writer = createAudioWriter (
                wav, input.getChildFile ("take-" + juce::String (file) + ".wav").createOutputStream(), sampleRate, 2, 32);

            // Each file starts elsewhere in the sound, so no two are alike.
            auto position = (juce::int64) file * sound.getNumSamples() / numFiles;

            for (juce::int64 written = 0; written < length;)
            {
                const auto start = (int) (position % sound.getNumSamples());
                const auto count = (int) juce::jmin ((juce::int64) (sound.getNumSamples() - start), length - written);
                writer->writeFromAudioSampleBuffer (sound, start, count);
                written += count;
                position += count;
            }
        }
    }

    ~BatchFolders() { root.deleteRecursively(); }

    const juce::File root = juce::File::createTempFile ("orvanta-batch-benchmark");
    const juce::File input = root.getChildFile ("in");
    const juce::File output = root.getChildFile ("out");
};

const BatchFolders& folders()
{
    static const BatchFolders made;
    return made;
}

RenderOptions optionsFor (const juce::StringArray& arguments)
{
    juce::String error;
    const auto options = RenderOptions::parse (arguments, error);

    if (! options)
        throw std::invalid_argument (error.toStdString());

    return *options;
}

struct QuietObserver final : BatchRunner::Observer
{
    void fileFinished (const FileRecord&, const BatchRunner::Progress&) override {}
    void progressed (const BatchRunner::Progress&) override {}
};

/** state.range (0): files rendered at once. */
void renderBatch (benchmark::State& state)
{
    const auto& made = folders();
    const auto jobs = juce::String (state.range (0));
    const auto options = optionsFor ({ "--overwrite", "--jobs", jobs, made.input.getFullPathName(), "-o",
                                       made.output.getFullPathName() });
    BatchPlan::Refusal refusal;
    const auto plan = BatchPlan::make (options, refusal);

    if (! plan)
    {
        state.SkipWithError (refusal.message.toRawUTF8());
        return;
    }

    QuietObserver observer;

    for (auto _ : state)
    {
        for (const auto& record : BatchRunner::run (options, *plan, options.jobs, observer))
            if (record.status != FileRecord::Status::rendered)
                state.SkipWithError (record.error.toRawUTF8());
    }

    state.counters["x_real_time"] = benchmark::Counter (numFiles * secondsPerFile,
                                                        benchmark::Counter::kIsIterationInvariantRate);
}

/** One of the files alone, as "orvanta-render [--target podcast] IN -o OUT"
    renders it (on every core). */
void renderAlone (benchmark::State& state, bool toTarget)
{
    const auto& made = folders();
    const auto input = made.input.getChildFile ("take-0.wav").getFullPathName();
    const auto output = made.output.getChildFile ("alone.wav").getFullPathName();
    auto arguments = juce::StringArray { input, "-o", output };

    if (toTarget)
        arguments.addArray ({ "--target", "podcast" });

    const auto options = optionsFor (arguments);

    for (auto _ : state)
    {
        const auto record = FileJob::run (options, input, output, {});

        if (record.status != FileRecord::Status::rendered)
            state.SkipWithError (record.error.toRawUTF8());
    }

    state.counters["x_real_time"] = benchmark::Counter (secondsPerFile, benchmark::Counter::kIsIterationInvariantRate);
}

void renderOneFile (benchmark::State& state)
{
    renderAlone (state, false);
}

void renderOneFileToTarget (benchmark::State& state)
{
    renderAlone (state, true);
}
} // namespace

// Each iteration is seconds long: a few repetitions, interleaved with the
// others' so that a change of load on a shared machine hits them alike.
BENCHMARK (renderBatch)->Name ("Batch/8x10min/jobs")->Arg (1)->Arg (2)->Iterations (1)->Repetitions (3)->UseRealTime()->Unit (benchmark::kSecond);
BENCHMARK (renderOneFile)->Name ("Render/10min/Medium")->Iterations (1)->Repetitions (3)->UseRealTime()->Unit (benchmark::kSecond);
BENCHMARK (renderOneFileToTarget)->Name ("Render/10min/Medium/podcast")->Iterations (1)->Repetitions (3)->UseRealTime()->Unit (benchmark::kSecond);

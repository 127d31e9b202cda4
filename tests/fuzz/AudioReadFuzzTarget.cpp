// Arbitrary bytes as orvanta-render meets them in a file: through the renderer's
// read path (AudioInput), the processor in bypass and a writer, all as the
// renderer runs them. What is refused must be refused with one line; what is
// accepted must come back sample for sample when read again.

#include "AudioInput.h"
#include "CompressedDecoder.h"
#include "FileRenderer.h"
#include "OutputFormat.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);

namespace
{
// The renderer reads files, so the bytes become one, in memory when /dev/shm
// exists. One name per process: the fuzzer may run several.
class ScratchFiles
{
public:
    ScratchFiles()
    {
        const juce::File shm ("/dev/shm");
        const auto folder = shm.isDirectory() ? shm : juce::File::getSpecialLocation (juce::File::tempDirectory);
        const auto prefix = "orvanta-audio-read-fuzz-" + juce::String (getpid());
        input = folder.getChildFile (prefix + "-input");
        output = folder.getChildFile (prefix + "-output");
    }

    ~ScratchFiles()
    {
        input.deleteFile();
        output.deleteFile();
    }

    juce::File input, output;
};

[[noreturn]] void fail (const char* what, const juce::String& detail)
{
    std::fprintf (stderr, "audio read fuzz: %s: %s\n", what, detail.toRawUTF8());
    std::abort();
}

void checkOneLine (const juce::String& message)
{
    if (message.isEmpty() || message.containsAnyOf ("\r\n"))
        fail ("a refusal is not one line", message);
}

// A few bytes of FLAC or Ogg can declare hours of audio; beyond this many
// frames a case only costs time.
constexpr juce::int64 longestInput = 1 << 18;

juce::AudioBuffer<float> readAll (const juce::File& file, const char* which)
{
    juce::String error;
    const auto input = AudioInput::open (file, error);

    if (input == nullptr)
        fail (which, "does not open again: " + error);

    juce::AudioBuffer<float> buffer (input->getNumChannels(), (int) input->getLengthInSamples());

    if (! input->read (buffer, buffer.getNumSamples()) || ! input->finish())
        fail (which, "does not read again: " + input->getError());

    return buffer;
}

// What a file carries besides its audio goes to a lossy output as it is:
// chapters at real times in time order, and a cover only with its kind. A file
// read exactly has it read from its header for that.
void checkMetadata (const CompressedMetadata* metadata)
{
    if (metadata == nullptr)
        return;

    for (std::size_t i = 0; i < metadata->chapters.size(); ++i)
    {
        const double start = metadata->chapters[i].startSeconds;

        if (! std::isfinite (start) || (i > 0 && start < metadata->chapters[i - 1].startSeconds))
            fail ("a chapter is out of order or at no real time",
                  "chapter " + juce::String ((int) i) + " at " + juce::String (start) + " s");
    }

    if (metadata->coverArt.empty() != (metadata->coverKind == CompressedMetadata::Picture::none))
        fail ("a cover and its kind disagree", juce::String ((int) metadata->coverArt.size()) + " bytes");
}

// The processor limits its input in every mode, bypass included: left (and
// mono) to -30...+20, right to -20...+20; NaN passes.
float limited (float sample, int channel)
{
    const float lowest = channel == 0 ? -30.0f : -20.0f;
    return sample < lowest ? lowest : sample > 20.0f ? 20.0f : sample;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    static const ScratchFiles scratch;

    if (! scratch.input.replaceWithData (data, size))
        fail ("cannot write the scratch file", scratch.input.getFullPathName());

    juce::String error;
    auto input = AudioInput::open (scratch.input, error);

    if (input == nullptr)
    {
        checkOneLine (error);
        return 0;
    }

    if (const auto* carried = input->getCompressedMetadata())
    {
        checkMetadata (carried);
    }
    else
    {
        const auto header = CompressedDecoder::readMetadata (scratch.input.getFullPathName().toStdString());
        checkMetadata (&header);
    }

    if (const auto refusal = FileRenderer::checkProcessable (*input); refusal.isNotEmpty())
    {
        checkOneLine (refusal);
        return 0;
    }

    if (input->getLengthInSamples() > longestInput)
        return 0;

    // The input's size picks the output format, so every writer gets its turn.
    const char* const extensions[] = { ".wav", ".aiff", ".flac" };
    auto output = OutputFormat::choose (extensions[size % 3], *input, 0, error);

    if (! output)
    {
        // The format may not hold the input's sample format or rate; WAV holds
        // the most.
        checkOneLine (error);
        output = OutputFormat::choose (".wav", *input, 0, error);

        if (! output)
        {
            checkOneLine (error);
            return 0;
        }
    }

    juce::MemoryBlock written;

    {
        const auto writer = output->createWriter (std::make_unique<juce::MemoryOutputStream> (written, false), *input);

        if (writer == nullptr)
            fail ("no writer for an accepted input", output->format->getFormatName());

        const int blockSize = 1 + (int) (size % 700);
        const auto result = FileRenderer::process (*input, *writer, *output, 0.0f, blockSize, {}, "input", "output");

        if (! result.ok)
        {
            checkOneLine (result.error);
            return 0;
        }
    }

    // Bypass: the written file holds the input's samples, bit for bit.
    input.reset();
    const auto expected = readAll (scratch.input, "the input");

    if (! scratch.output.replaceWithData (written.getData(), written.getSize()))
        fail ("cannot write the scratch file", scratch.output.getFullPathName());

    const auto actual = readAll (scratch.output, "the output");

    if (actual.getNumChannels() != expected.getNumChannels() || actual.getNumSamples() != expected.getNumSamples())
        fail ("the output's shape differs", juce::String (actual.getNumChannels()) + " x " + juce::String (actual.getNumSamples()));

    for (int channel = 0; channel < expected.getNumChannels(); ++channel)
    {
        for (int i = 0; i < expected.getNumSamples(); ++i)
        {
            const float want = limited (expected.getSample (channel, i), channel);
            const float got = actual.getSample (channel, i);

            if (std::memcmp (&want, &got, sizeof (float)) != 0)
                fail ("bypass changed a sample", "channel " + juce::String (channel) + ", sample " + juce::String (i) + ": "
                                                     + juce::String (want) + " became " + juce::String (got));
        }
    }

    return 0;
}

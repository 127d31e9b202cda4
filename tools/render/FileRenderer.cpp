#include "FileRenderer.h"

#include "PluginProcessor.h"

#include <cmath>
#include <filesystem>
#include <vector>

namespace
{
FileRenderer::Result failure (const juce::String& message)
{
    return { false, message };
}

/** Writes one block. Float files take the floats as they are. Integer files get
    each sample rounded to the file's own step, 1 / 2^(bits - 1), so that a sample
    read from an integer file comes back as the same integer: the framework's own
    conversion scales by 2^(bits - 1) - 1 and moves large values by one step. */
class BlockWriter
{
public:
    BlockWriter (juce::AudioFormatWriter& writerToUse, bool isFloat, int bitsPerSample, int numChannels, int maxBlockSize)
        : writer (writerToUse), floatingPoint (isFloat), bits (bitsPerSample),
          integers ((size_t) numChannels, std::vector<int> ((size_t) maxBlockSize))
    {
        // The writer takes a null-terminated list of channels.
        for (const auto& channel : integers)
            channelPointers.push_back (channel.data());

        channelPointers.push_back (nullptr);
    }

    bool write (const juce::AudioBuffer<float>& buffer, int numSamples)
    {
        if (floatingPoint)
            return writer.writeFromAudioSampleBuffer (buffer, 0, numSamples);

        const double scale = std::ldexp (1.0, bits - 1);

        for (size_t channel = 0; channel < integers.size(); ++channel)
        {
            const float* source = buffer.getReadPointer ((int) channel);
            auto& destination = integers[channel];

            for (int i = 0; i < numSamples; ++i)
            {
                // NaN has no integer: it becomes silence. The writer takes samples
                // left-aligned in 32 bits.
                const double step = std::isnan (source[i]) ? 0.0 : std::round ((double) source[i] * scale);
                const auto clamped = (juce::int64) juce::jlimit (-scale, scale - 1.0, step);
                destination[(size_t) i] = (int) (juce::uint32) ((juce::uint64) clamped << (32 - bits));
            }
        }

        return writer.write (channelPointers.data(), numSamples);
    }

private:
    juce::AudioFormatWriter& writer;
    const bool floatingPoint;
    const int bits;
    std::vector<std::vector<int>> integers;
    std::vector<const int*> channelPointers;
};

bool isSameFile (const juce::File& a, const juce::File& b)
{
    if (a == b)
        return true;

    std::error_code error;
    return b.existsAsFile()
           && std::filesystem::equivalent (a.getFullPathName().toStdString(), b.getFullPathName().toStdString(), error);
}
} // namespace

FileRenderer::Result FileRenderer::render (const RenderOptions& options, const ProgressCallback& progress)
{
    const auto inputFile = juce::File::getCurrentWorkingDirectory().getChildFile (options.inputPath);
    const auto outputFile = juce::File::getCurrentWorkingDirectory().getChildFile (options.outputPath);

    if (! inputFile.existsAsFile())
        return failure ("cannot read " + options.inputPath + ": no such file");

    if (isSameFile (inputFile, outputFile))
        return failure ("the output would overwrite the input " + options.inputPath + ": choose another output file");

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (inputFile));

    if (reader == nullptr)
        return failure ("cannot read " + options.inputPath + ": not an audio file this tool reads (WAV, AIFF, FLAC)");

    const int numChannels = (int) reader->numChannels;

    if (numChannels != 1 && numChannels != 2)
        return failure (options.inputPath + " has " + juce::String (numChannels) + " channels: only mono and stereo are supported");

    if (! (reader->sampleRate > 0.0))
        return failure ("cannot read " + options.inputPath + ": it has no valid sample rate");

    auto* outputFormat = formats.findFormatForFileExtension (outputFile.getFileExtension());

    if (outputFormat == nullptr)
        return failure ("cannot write " + options.outputPath + ": use a .wav, .aiff or .flac file name");

    const int bitsPerSample = (int) reader->bitsPerSample;

    if (! outputFormat->getPossibleBitDepths().contains (bitsPerSample))
        return failure ("cannot write " + options.outputPath + ": " + outputFormat->getFormatName() + " cannot hold "
                        + juce::String (bitsPerSample) + "-bit samples (try .wav)");

    if (! outputFile.getParentDirectory().isDirectory())
        return failure ("cannot write " + options.outputPath + ": its folder does not exist");

    // The result goes into a sibling temporary file first: a failed run leaves no
    // half-written output behind.
    juce::TemporaryFile temporary (outputFile, juce::TemporaryFile::useHiddenFile);
    std::unique_ptr<juce::AudioFormatWriter> writer;

    {
        auto stream = temporary.getFile().createOutputStream();

        if (stream == nullptr)
            return failure ("cannot write " + options.outputPath + ": the folder is not writable");

        writer.reset (outputFormat->createWriterFor (stream.get(), reader->sampleRate, (unsigned int) numChannels,
                                                     bitsPerSample, reader->metadataValues, 0));

        if (writer == nullptr)
            return failure ("cannot write " + options.outputPath + ": this format cannot hold the input's sample format");

        stream.release(); // the writer owns it now
    }

    OrvantaAudioProcessor processor;

    const auto channelSet = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (channelSet);
    layout.outputBuses.add (channelSet);

    if (! processor.setBusesLayout (layout))
        return failure ("the processor refused a " + juce::String (numChannels) + "-channel layout");

    processor.setRateAndBufferSizeDetails (reader->sampleRate, options.blockSize);

    processor.getModeParameter().setValueNotifyingHost (options.modeValue);
    processor.prepareToPlay (reader->sampleRate, options.blockSize);

    juce::AudioBuffer<float> buffer (numChannels, options.blockSize);
    BlockWriter blockWriter (*writer, reader->usesFloatingPointData, bitsPerSample, numChannels, options.blockSize);
    juce::MidiBuffer midi;
    const juce::int64 totalSamples = reader->lengthInSamples;

    // A bar is worth drawing only for more than a few seconds of audio.
    const bool showProgress = progress && (double) totalSamples / reader->sampleRate > 5.0;

    for (juce::int64 position = 0; position < totalSamples; position += options.blockSize)
    {
        const int numSamples = (int) juce::jmin ((juce::int64) options.blockSize, totalSamples - position);
        buffer.setSize (numChannels, numSamples, false, false, true);

        if (! reader->read (&buffer, 0, numSamples, position, true, true))
            return failure ("cannot read " + options.inputPath + ": the file ends early or is damaged");

        processor.processBlock (buffer, midi);

        if (! blockWriter.write (buffer, numSamples))
            return failure ("cannot write " + options.outputPath + ": the disk may be full");

        if (showProgress)
            progress ((double) (position + numSamples) / (double) totalSamples);
    }

    processor.releaseResources();

    // Deleting the writer finishes the file (FLAC and AIFF write their headers
    // then); their writers do not support flush(), so its answer means nothing.
    writer.reset();

    if (temporary.getFile().getSize() <= 0)
        return failure ("cannot write " + options.outputPath + ": the disk may be full");

    if (! temporary.overwriteTargetFileWithTemporary())
        return failure ("cannot write " + options.outputPath + ": renaming the finished file into place failed");

    return { true, {} };
}

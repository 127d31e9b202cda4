#include "FileRenderer.h"

#include "FileLoudness.h"
#include "PluginProcessor.h"

#include <cmath>
#include <filesystem>
#include <vector>

namespace
{
FileRenderer::Result failure (const juce::String& message)
{
    FileRenderer::Result result;
    result.error = message;
    return result;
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

    // Also through a symbolic or hard link.
    std::error_code error;
    return b.exists() && std::filesystem::equivalent (a.getFullPathName().toStdString(), b.getFullPathName().toStdString(), error);
}

/** Opens the finished file again: a writer that failed while finishing its
    header must not pass for a whole file. */
juce::String checkWritten (const juce::File& file, const AudioInput& input, const OutputFormat& output)
{
    juce::String error;
    const auto written = AudioInput::open (file, error);

    if (written == nullptr)
        return "the written file does not read back (" + error + "; is the disk full?)";

    if (written->getLengthInSamples() != input.getLengthInSamples() || written->getNumChannels() != input.getNumChannels()
        || written->getSampleRate() != input.getSampleRate() || written->getBitsPerSample() != output.bitsPerSample)
        return "the written file does not read back as what was written (is the disk full?)";

    return {};
}
} // namespace

juce::String FileRenderer::checkProcessable (const AudioInput& input)
{
    const int numChannels = input.getNumChannels();

    if (numChannels != 1 && numChannels != 2)
        return "it has " + juce::String (numChannels) + " channels: only mono and stereo are supported";

    // Below this the processor keeps its previous rate, so the filters would be
    // tuned for another rate than the file's.
    constexpr double lowestRate = 1000.0;

    if (input.getSampleRate() < lowestRate)
        return "its sample rate (" + juce::String (input.getSampleRate()) + " Hz) is below the "
               + juce::String (lowestRate) + " Hz the processor works from";

    return {};
}

FileRenderer::Result FileRenderer::process (AudioInput& input, juce::AudioFormatWriter& writer, const OutputFormat& output,
                                            float modeValue, int blockSize, const ProgressCallback& progress,
                                            const juce::String& inputName, const juce::String& outputName,
                                            LoudnessMeter* inputMeter)
{
    if (const auto refusal = checkProcessable (input); refusal.isNotEmpty())
        return failure ("cannot read " + inputName + ": " + refusal);

    const int numChannels = input.getNumChannels();
    const double sampleRate = input.getSampleRate();

    OrvantaAudioProcessor processor;

    const auto channelSet = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (channelSet);
    layout.outputBuses.add (channelSet);

    if (! processor.setBusesLayout (layout))
        return failure ("the processor refused a " + juce::String (numChannels) + "-channel layout");

    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);

    processor.getModeParameter().setValueNotifyingHost (modeValue);
    processor.prepareToPlay (sampleRate, blockSize);

    juce::AudioBuffer<float> buffer (numChannels, blockSize);
    BlockWriter blockWriter (writer, output.floatingPoint, output.bitsPerSample, numChannels, blockSize);
    juce::MidiBuffer midi;
    const juce::int64 totalSamples = input.getLengthInSamples();

    // A bar is worth drawing only for more than a few seconds of audio.
    const bool showProgress = progress && (double) totalSamples / sampleRate > 5.0;

    for (juce::int64 position = 0; position < totalSamples; position += blockSize)
    {
        const int numSamples = (int) juce::jmin ((juce::int64) blockSize, totalSamples - position);
        buffer.setSize (numChannels, numSamples, false, false, true);

        if (! input.read (buffer, numSamples))
            return failure ("cannot read " + inputName + ": " + input.getError());

        if (inputMeter != nullptr)
            inputMeter->addChannels (buffer.getArrayOfReadPointers(), (size_t) numSamples);

        processor.processBlock (buffer, midi);

        if (! blockWriter.write (buffer, numSamples))
            return failure ("cannot write " + outputName + ": the disk may be full");

        if (showProgress)
            progress ((double) (position + numSamples) / (double) totalSamples);
    }

    processor.releaseResources();

    // Damage past the last sample (extra audio, a checksum that does not match)
    // shows only now.
    if (! input.finish())
        return failure ("cannot read " + inputName + ": " + input.getError());

    Result result;
    result.ok = true;
    return result;
}

FileRenderer::Result FileRenderer::render (const RenderOptions& options, const ProgressCallback& progress)
{
    const auto inputFile = juce::File::getCurrentWorkingDirectory().getChildFile (options.inputPath);
    const auto outputFile = juce::File::getCurrentWorkingDirectory().getChildFile (options.outputPath);
    const auto cannotWrite = "cannot write " + options.outputPath + ": ";

    if (isSameFile (inputFile, outputFile))
        return failure ("the output would overwrite the input " + options.inputPath + ": choose another output file");

    if (outputFile.isDirectory())
        return failure (cannotWrite + "it is a folder");

    if (! outputFile.getParentDirectory().isDirectory())
        return failure (cannotWrite + "its folder does not exist");

    juce::String error;
    const auto input = AudioInput::open (inputFile, error);

    if (input == nullptr)
        return failure ("cannot read " + options.inputPath + ": " + error);

    if (const auto refusal = checkProcessable (*input); refusal.isNotEmpty())
        return failure ("cannot read " + options.inputPath + ": " + refusal);

    // Refused before anything is written: a measurement asked for and not made
    // would be a result lost.
    std::unique_ptr<LoudnessMeter> inputMeter;

    if (options.analyze)
    {
        if (const auto refusal = LoudnessMeter::checkFormat (input->getNumChannels(), input->getSampleRate());
            ! refusal.empty())
            return failure ("cannot measure " + options.inputPath + ": " + juce::String (refusal));

        inputMeter = std::make_unique<LoudnessMeter> (input->getNumChannels(), input->getSampleRate());
    }

    const auto output = OutputFormat::choose (outputFile.getFileExtension(), *input, error);

    if (! output)
        return failure (cannotWrite + error);

    // The result goes into a sibling temporary file first: a failed run leaves no
    // half-written output behind.
    juce::TemporaryFile temporary (outputFile, juce::TemporaryFile::useHiddenFile);
    auto stream = temporary.getFile().createOutputStream();

    if (stream == nullptr)
        return failure (cannotWrite + "the folder is not writable");

    auto writer = output->createWriter (std::move (stream), *input);

    if (writer == nullptr)
        return failure (cannotWrite + "this format cannot hold the input's sample format");

    auto result = process (*input, *writer, *output, options.modeValue, options.blockSize, progress, options.inputPath,
                           options.outputPath, inputMeter.get());

    if (! result.ok)
        return result;

    // Deleting the writer finishes the file (FLAC and AIFF write their headers
    // then); their writers do not support flush(), so its answer means nothing.
    writer.reset();

    if (const auto problem = checkWritten (temporary.getFile(), *input, *output); problem.isNotEmpty())
        return failure (cannotWrite + problem);

    if (inputMeter != nullptr)
    {
        // The output as it is in the file: integer samples rounded, read back
        // through the same reader any input goes through.
        const auto written = FileLoudness::measure (temporary.getFile(), options.outputPath);

        if (! written.measurement)
            return failure (written.error);

        result.inputLoudness = inputMeter->measure();
        result.outputLoudness = written.measurement;
    }

    if (! temporary.overwriteTargetFileWithTemporary())
        return failure (cannotWrite + "renaming the finished file into place failed");

    return result;
}

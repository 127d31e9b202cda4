// FileRenderer: one file rendered: checked, opened, written by the path its options ask for, measured, renamed into place.
#include "FileRenderer.h"

#include "BlockWriter.h"
#include "FileLoudness.h"
#include "InputChunks.h"
#include "OutputMetadata.h"
#include "OutputWriting.h"
#include "ProcessorChain.h"
#include "RenderedFile.h"
#include "TargetRender.h"
#include "TemporaryOutputs.h"

#include <filesystem>
#include <system_error>

namespace
{
FileRenderer::Result failure (const juce::String& message)
{
    FileRenderer::Result result;
    result.error = message;
    return result;
}

bool isSameFile (const juce::File& a, const juce::File& b)
{
    if (a == b)
        return true;

    // Also through a symbolic or hard link.
    std::error_code error;
    return b.exists() && std::filesystem::equivalent (a.getFullPathName().toStdString(), b.getFullPathName().toStdString(), error);
}

/** Why the output cannot be written where asked, in one line; empty when it can. */
juce::String checkOutputPath (const RenderOptions& options, const juce::File& inputFile, const juce::File& outputFile,
                              const juce::String& cannotWrite)
{
    if (isSameFile (inputFile, outputFile))
        return "the output would overwrite the input " + options.inputPath + ": choose another output file";

    if (outputFile.isDirectory())
        return cannotWrite + "it is a folder";

    if (! outputFile.getParentDirectory().isDirectory())
        return cannotWrite + "its folder does not exist";

    return {};
}

/** A result that succeeded so far, naming the output's codec. */
FileRenderer::Result resultFor (const OutputFormat& output)
{
    FileRenderer::Result result;
    result.ok = true;

    if (output.isLossy())
    {
        result.outputCodec = CompressedEncoder::codecName (*output.codec);
        result.bitrateKbps = output.bitrateKbps;
        result.outputSampleRate = output.encodedSampleRate;
    }
    else
    {
        result.outputCodec = output.format->getFormatName().upToFirstOccurrenceOf (" ", false, false);
    }

    return result;
}

/** Measures the file kept when asked (a lossy one as delivered, when it was
    checked), then renames it into place. */
FileRenderer::Result finish (FileRenderer::Result result, const RenderedFile& file, juce::TemporaryFile* temporaries,
                             LoudnessMeter* inputMeter, const OutputWriting& writing)
{
    if (inputMeter != nullptr && writing.output.isLossy())
    {
        result.inputLoudness = inputMeter->measure();
        result.outputLoudness = file.delivered.measurement;
    }
    else if (inputMeter != nullptr)
    {
        // The output as it is in the file: integer samples rounded, read back
        // through the same reader any input goes through.
        const auto written = FileLoudness::measure (temporaries[file.kept].getFile(), writing.options.outputPath);

        if (! written.measurement)
            return failure (written.error);

        result.inputLoudness = inputMeter->measure();
        result.outputLoudness = written.measurement;
    }

    auto& finished = temporaries[file.kept];

    if (writing.options.keepsExistingOutputs)
    {
        const auto placed = TemporaryOutputs::placeWithoutReplacing (finished.getFile(), finished.getTargetFile());

        if (placed == TemporaryOutputs::Placed::outputExists)
        {
            auto kept = failure (writing.options.outputPath + " exists: another run wrote it while this one rendered it (--overwrite replaces it)");
            kept.outputAppeared = true;
            return kept;
        }

        if (placed == TemporaryOutputs::Placed::failed)
            return failure (writing.cannotWrite + "renaming the finished file into place failed");

        return result;
    }

    if (! finished.overwriteTargetFileWithTemporary())
        return failure (writing.cannotWrite + "renaming the finished file into place failed");

    return result;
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
    ProcessorChain chain (numChannels, input.getSampleRate(), modeValue, blockSize);

    if (chain.getError().isNotEmpty())
        return failure (chain.getError());

    const int chunkLength = BlockPipeline::chunkLengthFor (blockSize);
    BlockWriter blockWriter (writer, output.floatingPoint, output.bitsPerSample, numChannels, chunkLength, false);
    ProgressCount count (progress, input.getLengthInSamples(), input.getSampleRate());
    juce::String error;

    if (! BlockPipeline::run (numChannels, chunkLength, false, InputChunks::from (input, inputName, inputMeter, error),
                              { chain.asStep() },
                              [&] (BlockPipeline::Chunk& chunk)
                              {
                                  if (! blockWriter.write (chunk.audio, chunk.start, chunk.count))
                                      return false;

                                  count.add (chunk.count);
                                  return true;
                              })
        && error.isEmpty())
        error = "cannot write " + outputName + ": the disk may be full";

    if (error.isNotEmpty())
        return failure (error);

    Result result;
    result.ok = true;
    return result;
}

FileRenderer::Result FileRenderer::render (const RenderOptions& options, const ProgressCallback& progress,
                                           const OpenedCallback& opened)
{
    const auto inputFile = juce::File::getCurrentWorkingDirectory().getChildFile (options.inputPath);
    const auto outputFile = juce::File::getCurrentWorkingDirectory().getChildFile (options.outputPath);
    const auto cannotWrite = "cannot write " + options.outputPath + ": ";

    if (const auto refusal = checkOutputPath (options, inputFile, outputFile, cannotWrite); refusal.isNotEmpty())
        return failure (refusal);

    juce::String error;
    auto input = AudioInput::open (inputFile, error);

    if (input == nullptr)
        return failure ("cannot read " + options.inputPath + ": " + error);

    if (const auto refusal = checkProcessable (*input); refusal.isNotEmpty())
        return failure ("cannot read " + options.inputPath + ": " + refusal);

    if (opened)
        opened (*input);

    const int numChannels = input->getNumChannels();
    const double sampleRate = input->getSampleRate();
    const auto meterRefusal = LoudnessMeter::checkFormat (numChannels, sampleRate);

    // Refused before anything is written: a measurement or a target asked for
    // and not met would be a result lost. A report only leaves the loudness out.
    if ((options.analyze || options.target) && ! meterRefusal.empty())
        return failure ("cannot measure " + options.inputPath + ": " + juce::String (meterRefusal));

    std::unique_ptr<LoudnessMeter> inputMeter;

    if (options.measuresLoudness() && meterRefusal.empty())
        inputMeter = std::make_unique<LoudnessMeter> (numChannels, sampleRate);

    const auto output = OutputFormat::choose (outputFile.getFileExtension(), *input, options.bitrateKbps, error);

    if (! output)
        return failure (cannotWrite + error);

    // The result goes into a sibling temporary file first: a failed run leaves
    // no half-written output behind. A target may write the file more than
    // once and keep the one before the last: two take turns.
    juce::TemporaryFile temporaries[2] = { juce::TemporaryFile (outputFile, TemporaryOutputs::next (outputFile, "part")),
                                           juce::TemporaryFile (outputFile, TemporaryOutputs::next (outputFile, "part")) };
    // A file alone may read, run the chain and write on cores of its own;
    // files of a batch each get the cores the batch leaves them (see jobs).
    const OutputWriting writing { options,      *input, *output, numChannels, sampleRate, BlockPipeline::chunkLengthFor (options.blockSize),
                                  options.jobs > 1, cannotWrite, OutputMetadata::choose (*input, inputFile, *output, options) };
    auto result = resultFor (*output);
    RenderedFile file;

    // Without a target the chain's output is written as it comes (a lossy
    // one measured as delivered, decoded again, when asked to measure).
    const auto failed = options.target ? TargetRender (writing, outputFile, temporaries, progress).render (*input, inputMeter.get(), result, file)
                                       : writing.writeThroughChain (*input, temporaries[0].getFile(), progress, inputMeter.get(),
                                                                    output->isLossy() && inputMeter != nullptr ? &file.delivered : nullptr);

    if (failed.isNotEmpty())
        return failure (failed);

    return finish (std::move (result), file, temporaries, inputMeter.get(), writing);
}

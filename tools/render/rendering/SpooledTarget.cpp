// SpooledTarget: a loudness target's spool: the chain's output kept next to the output, measured, and written from there.
#include "SpooledTarget.h"

#include "CorrectedSpool.h"
#include "FloatSpool.h"
#include "InputChunks.h"
#include "ProcessorChain.h"
#include "TargetWritings.h"
#include "TemporaryOutputs.h"

SpooledTarget::SpooledTarget (const OutputWriting& writingToUse, const juce::File& outputFile, double targetLufs,
                              double aimCeilingDbtp)
    : writing (writingToUse), spool (outputFile, TemporaryOutputs::next (outputFile, "spool")),
      spooled (spool.getFile(), writingToUse.numChannels),
      run ({ writing.numChannels, writing.sampleRate, writing.input.getLengthInSamples(),
             writing.output.floatingPoint ? 0 : writing.output.bitsPerSample, writing.options.dither },
           targetLufs, aimCeilingDbtp, spooled, writing.chunkLength, writing.withThreads ? &threads : nullptr)
{
}

juce::String SpooledTarget::spoolChain (AudioInput& source, const ProgressCount::Callback& progress, LoudnessMeter* inputMeter)
{
    const int numChannels = writing.numChannels;
    ProcessorChain chain (numChannels, writing.sampleRate, writing.options.modeValue, writing.options.blockSize);

    if (chain.getError().isNotEmpty())
        return chain.getError();

    FloatSpool::Writer spoolWriter (spool.getFile(), numChannels + 1, writing.chunkLength);

    if (! spoolWriter.openedOk())
        return writing.cannotWrite + "the folder is not writable";

    ProgressCount count (progress, source.getLengthInSamples(), writing.sampleRate);
    juce::String readError;

    const auto readPeaks = [&] (BlockPipeline::Chunk& chunk)
    {
        run.readPeaks (chunk.audio.getArrayOfReadPointers(), chunk.count, chunk.audio.getWritePointer (numChannels));
        return true;
    };

    const auto consume = [&] (BlockPipeline::Chunk& chunk)
    {
        if (! spoolWriter.write (chunk.audio, chunk.start, chunk.count))
            return false;

        const float* channels[2] = { chunk.audio.getReadPointer (0, chunk.start),
                                     chunk.audio.getReadPointer (numChannels - 1, chunk.start) };
        run.spooled (channels, chunk.count);
        count.add (chunk.count);
        return true;
    };

    if (! BlockPipeline::run (numChannels + 1, writing.chunkLength, writing.withThreads,
                              InputChunks::from (source, writing.options.inputPath, inputMeter, readError),
                              { chain.asStep(), readPeaks }, consume)
        || ! spoolWriter.finish())
        return readError.isNotEmpty() ? readError : writing.cannotWrite + "the disk may be full";

    run.finishSpooling();
    return {};
}

juce::String SpooledTarget::write (const juce::File& destination, const std::optional<TargetRun::Correction>& correction,
                                   const ProgressCount::Callback& progress, const OutputWriting::Measuring& measuring,
                                   double* lowestLimiterGain) const
{
    CorrectedSpool source (writing, spool.getFile(), run.getTailReadings(), correction);

    if (! source.openedOk())
        return "cannot read back the chain's output next to " + writing.options.outputPath;

    if (const auto failed = writing.write ({ writing.numChannels + 1, [&source] (BlockPipeline::Chunk& chunk) { return source.produce (chunk); },
                                             {}, source.getError() },
                                           destination, correction && correction->dither, progress, measuring);
        failed.isNotEmpty())
        return failed;

    if (measuring.early != nullptr && measuring.early->abandoned)
        return {};

    if (correction && lowestLimiterGain != nullptr)
        *lowestLimiterGain = source.getLowestLimiterGain();

    return {};
}

std::optional<TargetRun::Chosen> SpooledTarget::search (double searchLufs, double searchCeilingDbtp,
                                                        juce::TemporaryFile* temporaries,
                                                        const ProgressCount::Callback& progressOfEach, juce::String& error)
{
    TargetWritings writings (*this, temporaries, progressOfEach);
    auto chosen = run.search (searchLufs, searchCeilingDbtp, writings);

    if (! chosen)
        error = writings.getError();

    return chosen;
}

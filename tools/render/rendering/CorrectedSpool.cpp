// CorrectedSpool: a target's spool read back a chunk at a time, through the gain and limiter of one writing.
#include "CorrectedSpool.h"

CorrectedSpool::CorrectedSpool (const OutputWriting& writingToUse, const juce::File& spoolFile,
                                const std::vector<float>& tailReadings, const std::optional<TargetRun::Correction>& correction)
    : writing (writingToUse), spool (spoolFile, writingToUse.numChannels + 1, writingToUse.chunkLength),
      total (writingToUse.input.getLengthInSamples())
{
    if (correction)
        level = std::make_unique<LevelCorrection> (writing.numChannels, writing.sampleRate, correction->gain,
                                                   correction->ceiling, total, tailReadings);
}

BlockPipeline::Produced CorrectedSpool::produce (BlockPipeline::Chunk& chunk)
{
    auto audio = chunk.firstChannels (writing.numChannels);

    if (position < total)
    {
        const int numFrames = (int) juce::jmin ((juce::int64) writing.chunkLength, total - position);

        if (! spool.read (chunk.audio, 0, numFrames))
        {
            error = "cannot read back the chain's output next to " + writing.options.outputPath;
            return BlockPipeline::Produced::failed;
        }

        position += numFrames;
        const auto span = level != nullptr ? level->process (audio.getArrayOfWritePointers(), numFrames,
                                                             chunk.audio.getReadPointer (writing.numChannels))
                                           : LevelCorrection::Span { 0, numFrames };

        chunk.start = span.start;
        chunk.count = span.count;
        return BlockPipeline::Produced::chunk;
    }

    if (level == nullptr)
        return BlockPipeline::Produced::finished;

    const auto span = level->flush (audio.getArrayOfWritePointers(), audio.getNumSamples());
    chunk.start = span.start;
    chunk.count = span.count;
    return span.count > 0 ? BlockPipeline::Produced::chunk : BlockPipeline::Produced::finished;
}

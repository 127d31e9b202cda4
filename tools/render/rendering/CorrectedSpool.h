// CorrectedSpool: a target's spool read back a chunk at a time, through the gain and limiter of one writing.
#pragma once

#include "BlockPipeline.h"
#include "FloatSpool.h"
#include "LevelCorrection.h"
#include "OutputWriting.h"
#include "TargetRun.h"

#include <memory>
#include <optional>
#include <vector>

/** The producer of one writing from the spool: each chunk read back (the
    audio and the limiter's readings of it) and, with a correction, brought
    through LevelCorrection, whose delay empties at the end. Without one the
    audio comes out as the chain left it. */
class CorrectedSpool final
{
public:
    /** `tailReadings`: TargetRun::getTailReadings(). */
    CorrectedSpool (const OutputWriting& writing, const juce::File& spoolFile, const std::vector<float>& tailReadings,
                    const std::optional<TargetRun::Correction>& correction);

    bool openedOk() const noexcept { return spool.openedOk(); }

    /** The next chunk, as a BlockPipeline::Producer. */
    BlockPipeline::Produced produce (BlockPipeline::Chunk& chunk);

    /** Why produce() failed. */
    const juce::String& getError() const noexcept { return error; }

    /** After a corrected writing: the limiter's lowest gain. */
    double getLowestLimiterGain() const noexcept { return level->getLowestLimiterGain(); }

private:
    const OutputWriting& writing;
    FloatSpool::Reader spool;
    std::unique_ptr<LevelCorrection> level;
    const juce::int64 total;
    juce::int64 position = 0;
    juce::String error;
};

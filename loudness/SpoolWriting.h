#pragma once

#include "LevelCorrection.h"
#include "SampleRounding.h"
#include "SpooledAudio.h"
#include "TargetRun.h"

#include <memory>
#include <optional>
#include <vector>

/** One writing of a target's spool, made in memory a chunk at a time, as the
    renderer writes its files: read a chunk, corrected (LevelCorrection),
    rounded for an integer output (SampleRounding), and what comes out handed
    on. Without a correction the spool comes out as it is, rounded. Memory is a
    few chunks, whatever the length. */
class SpoolWriting final
{
public:
    /** `tailReadings`: TargetRun::getTailReadings(). */
    SpoolWriting (const SpooledAudio& spool, const TargetRun::Format& format, const std::vector<float>& tailReadings,
                  const std::optional<TargetRun::Correction>& correction, int chunkLength);

    /** False when the spool cannot be read. */
    bool openedOk() const noexcept { return reader != nullptr; }

    /** Where next()'s frames are. */
    struct Frames
    {
        const float* channels[2];
        int count; // 0 when the writing is complete, -1 when the spool could not be read
    };

    /** The next frames written, in the order of the file; at most a chunk. */
    Frames next();

    /** The limiter's lowest gain so far (1 without a correction). */
    double getLowestLimiterGain() const noexcept { return level != nullptr ? level->getLowestLimiterGain() : 1.0; }

private:
    Frames handOut (LevelCorrection::Span span);

    const TargetRun::Format format;
    const int chunkLength;
    std::unique_ptr<SpooledAudio::Reader> reader;
    std::unique_ptr<LevelCorrection> level;
    std::unique_ptr<SampleRounding> rounding; // for an integer output
    std::vector<float> chunk;                 // the audio's channels, then the readings
    float* channels[3] {};
    std::int64_t position = 0;
};

#pragma once

#include "SpoolWriting.h"
#include "TargetRun.h"

/** A target's writings made only to be measured (SpoolWriting), as the
    browser makes them: the one kept is written again at the end, which gives
    the same samples, rather than held. */
class MeasuredWritings final : public TargetRun::Writings
{
public:
    MeasuredWritings (const SpooledAudio& spool, const TargetRun::Format& format, const std::vector<float>& tailReadings,
                      int chunkLength);

    bool write (int attempt, const TargetRun::Correction& correction, GatedLoudness& meter,
                double& lowestLimiterGain) override;

private:
    const SpooledAudio& spool;
    const TargetRun::Format format;
    const std::vector<float>& tail;
    const int chunkLength;
};

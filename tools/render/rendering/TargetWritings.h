// TargetWritings: the writings of a target's spool that TargetRun's search asks for.
#pragma once

#include "SpooledTarget.h"

/** A target's writings of the spool (TargetRun), into the two temporary
    files by turns, or for a lossy output measured only. */
class TargetWritings final : public TargetRun::Writings
{
public:
    /** `files`: the two temporaries, or null to measure only. */
    TargetWritings (const SpooledTarget& spool, juce::TemporaryFile* files, const ProgressCount::Callback& progress);

    bool write (int attempt, const TargetRun::Correction& correction, GatedLoudness& meter,
                double& lowestLimiterGain) override;

    /** Why the last writing failed. */
    const juce::String& getError() const noexcept { return error; }

private:
    const SpooledTarget& spool;
    juce::TemporaryFile* const temporaries;
    const ProgressCount::Callback progressOfEach;
    juce::String error;
};

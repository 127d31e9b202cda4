// TargetWritings: the writings of a target's spool that TargetRun's search asks for.
#include "TargetWritings.h"

TargetWritings::TargetWritings (const SpooledTarget& spoolToWrite, juce::TemporaryFile* files,
                                const ProgressCount::Callback& progress)
    : spool (spoolToWrite), temporaries (files), progressOfEach (progress)
{
}

bool TargetWritings::write (int attempt, const TargetRun::Correction& correction, GatedLoudness& meter,
                            double& lowestLimiterGain)
{
    double lowest = 1.0;
    const auto destination = temporaries != nullptr ? temporaries[attempt % 2].getFile() : juce::File();
    error = spool.write (destination, correction, progressOfEach, { &meter, nullptr, nullptr }, &lowest);
    lowestLimiterGain = lowest;
    return error.isEmpty();
}

// SpooledTarget: a loudness target's spool: the chain's output kept next to the output, measured, and written from there.
#pragma once

#include "AudioInput.h"
#include "LoudnessMeter.h"
#include "OutputWriting.h"
#include "SpoolFile.h"
#include "TargetRun.h"
#include "YieldingThreads.h"

#include <optional>

/** The chain's output, run once into a spool next to the output (raw floats,
    each frame followed by the limiter's reading of it; removed afterwards,
    on failure too), measured on the way by a TargetRun, and then written
    from there as often as the target takes: the chain gives the same every
    time, but costs more than the rest together. */
class SpooledTarget final
{
public:
    /** `aimCeilingDbtp`: where the first writing holds the true peaks. */
    SpooledTarget (const OutputWriting& writing, const juce::File& outputFile, double targetLufs, double aimCeilingDbtp);

    /** The first pass: the input through the chain into the spool, each
        block read also into `inputMeter` when one is given. */
    juce::String spoolChain (AudioInput& source, const ProgressCount::Callback& progress, LoudnessMeter* inputMeter);

    /** The chain's output as measured while it was spooled. */
    const GatedLoudness& getChainLoudness() const noexcept { return run.getChainLoudness(); }
    TargetForecast& getForecast() noexcept { return run.getForecast(); }

    TargetRun::Correction correctionFor (const LoudnessTargetSearch::Setting& setting) const noexcept
    {
        return run.correctionFor (setting);
    }

    /** The spool into `destination` (an empty one measures only), corrected
        when a correction is given, measured as `measuring` says; with a
        correction, `lowestLimiterGain` (when given) gets the limiter's lowest
        gain, unless the early check gave the writing up. */
    juce::String write (const juce::File& destination, const std::optional<TargetRun::Correction>& correction,
                        const ProgressCount::Callback& progress, const OutputWriting::Measuring& measuring,
                        double* lowestLimiterGain = nullptr) const;

    /** TargetRun's search: writings measured as written, into the two
        `temporaries` by turns, or with none measured only. Nothing, with
        `error` set, when a writing failed. */
    std::optional<TargetRun::Chosen> search (double searchLufs, double searchCeilingDbtp, juce::TemporaryFile* temporaries,
                                             const ProgressCount::Callback& progressOfEach, juce::String& error);

private:
    const OutputWriting& writing;
    const juce::TemporaryFile spool;
    const SpoolFile spooled;
    // Where the first writing aims is worked out while the chain still runs
    // where it can be (stopped, if the spool fails, before it is removed).
    YieldingThreads threads;
    TargetRun run;
};

// DeliveredTarget: a lossy output brought to its target as delivered: trial encode, measured writings, encodings checked decoded.
#pragma once

#include "DeliveredTargetSearch.h"
#include "FileRenderer.h"
#include "OutputWriting.h"
#include "RenderedFile.h"
#include "SpooledTarget.h"

#include <vector>

/** A lossy output's target, held on the file as decoded. A long file's
    encoder is first tried on its opening stretch; the gain is then found by
    writings measured only (no encoding), and the file encoded, decoded and
    measured as delivered, encoded again where the encoder pushed a peak over
    or moved the loudness (DeliveredTargetSearch), re-aimed each time by
    measured writings. A long file's first encoding is given up at its early
    check where it would miss. */
class DeliveredTarget final
{
public:
    /** What a lossy encoder adds to the true peaks of limited speech at
        podcast bit rates over a whole file, aimed under from the start so
        that most files take one encoding. */
    static double encoderPeakAllowanceDb (CompressedEncoder::Codec codec);

    /** `aimCeilingDbtp`: the ceiling less encoderPeakAllowanceDb. */
    DeliveredTarget (const OutputWriting& writing, SpooledTarget& spool, double targetLufs, double aimCeilingDbtp,
                     juce::TemporaryFile* temporaries, const ProgressCount::Callback& progress);

    /** With the chain's output measured at `chainLufs`: the file encoded into
        one of the temporaries; sets the result's gain, limiter reduction,
        encodings and note, `file` and `reachedLufs` (as delivered). */
    juce::String render (double chainLufs, FileRenderer::Result& result, RenderedFile& file, double& reachedLufs);

private:
    using Setting = DeliveredTargetSearch::Setting;

    juce::String tryEncoder (double chainLufs, double& encoderOffsetLu, double& searchCeilingDbtp);
    juce::String encode (const TargetRun::Chosen& measured, double searchCeilingDbtp);
    juce::String aimAfterEarlyCheck (const EarlyCheck& early, double measuredLufs, Setting& setting);
    double reaim (double aimLufs, double limitDbtp, double firstGainDb, juce::String& failed);
    juce::String keepChosen (FileRenderer::Result& result, RenderedFile& file, double& reachedLufs);

    const OutputWriting& writing;
    SpooledTarget& spool;
    const double targetLufs, ceilingDbtp, aimCeilingDbtp;
    juce::TemporaryFile* const temporaries;
    const ProgressCount::Callback progress;

    DeliveredTargetSearch delivery;
    std::vector<DeliveredLoudness::Result> encoded; // each encoding's file as delivered
    std::vector<double> lowestLimiterGains;         // and its limiter's lowest gain
    int abandoned = 0;                              // encodings given up at the early check
};

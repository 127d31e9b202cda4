// TargetRender: one file brought to a loudness target: the chain once into a spool, then written from it.
#pragma once

#include "FileRenderer.h"
#include "OutputWriting.h"
#include "RenderedFile.h"
#include "SpooledTarget.h"

/** With options.target: the chain runs once, into a spool next to the output
    (SpooledTarget: raw floats, removed afterwards, on failure too) while its
    integrated loudness and the limiter's peak readings are taken. The spool
    is then written with the gain that brings it to the target, through the
    true-peak limiter (LevelCorrection) and, for integer files, with TPDF
    dither unless options.dither is off, each writing measured as written.
    Where limiting took loudness away it is written again with that corrected
    (at most four writings; the first estimates what more gain would give, so
    most files take two); a lossless output's writings go into the two
    temporaries by turns. A lossy one is measured as delivered
    (DeliveredTarget). The limiter holds the ceiling. A file with nothing to
    measure is written as it is, with a note. */
class TargetRender final
{
public:
    /** `temporaries`: the two files that take turns, next to `outputFile`. */
    TargetRender (const OutputWriting& writing, const juce::File& outputFile, juce::TemporaryFile* temporaries,
                  const ProgressCount::Callback& progress);

    /** Writes `input` to the target; sets the result's gain, limiter
        reduction, encodings and note, and `file`. One line on failure. */
    juce::String render (AudioInput& input, LoudnessMeter* inputMeter, FileRenderer::Result& result, RenderedFile& file);

private:
    juce::String leaveLevel (double measuredLufs, bool measureDelivered, FileRenderer::Result& result, RenderedFile& file);
    juce::String writeLossless (FileRenderer::Result& result, RenderedFile& file, double& reachedLufs);
    void noteMiss (double reachedLufs, FileRenderer::Result& result) const;

    const OutputWriting& writing;
    const LoudnessTarget& target;
    const double targetLufs;
    const bool lossy;
    const double aimCeilingDbtp;
    juce::TemporaryFile* const temporaries;
    const ProgressCount::Callback progress;
    SpooledTarget spool;
};

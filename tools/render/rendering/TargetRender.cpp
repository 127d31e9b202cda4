// TargetRender: one file brought to a loudness target: the chain once into a spool, then written from it.
#include "TargetRender.h"

#include "DeliveredTarget.h"
#include "LoudnessTable.h"

#include <algorithm>
#include <cmath>

namespace
{
// A file kept further than this from its target gets a note.
constexpr double reportedMiss = 0.1;

juce::String textOf (double lufs)
{
    return LoudnessTable::formatValue (lufs, 1) + " LUFS";
}
} // namespace

TargetRender::TargetRender (const OutputWriting& writingToUse, const juce::File& outputFile, juce::TemporaryFile* files,
                            const ProgressCount::Callback& progressToTell)
    : writing (writingToUse), target (*writingToUse.options.target),
      targetLufs (target.lufsFor (writingToUse.numChannels)), lossy (writingToUse.output.isLossy()),
      // A lossy output is aimed under the ceiling by what its encoder
      // typically adds to true peaks; what it did add is measured after.
      aimCeilingDbtp (target.ceilingDbtp - (lossy ? DeliveredTarget::encoderPeakAllowanceDb (*writingToUse.output.codec) : 0.0)),
      temporaries (files), progress (progressToTell), spool (writingToUse, outputFile, targetLufs, aimCeilingDbtp)
{
}

juce::String TargetRender::render (AudioInput& input, LoudnessMeter* inputMeter, FileRenderer::Result& result, RenderedFile& file)
{
    if (const auto failed = spool.spoolChain (input, ProgressCount::part (progress, 0.0, 0.5), inputMeter); failed.isNotEmpty())
        return failed;

    const auto measured = spool.getChainLoudness().getIntegratedLufs();

    if (! LoudnessMeter::Measurement::isMeasured (measured))
        return leaveLevel (measured, lossy && inputMeter != nullptr, result, file);

    double reachedLufs = 0.0;
    const auto failed = lossy ? DeliveredTarget (writing, spool, targetLufs, aimCeilingDbtp, temporaries, progress)
                                    .render (measured, result, file, reachedLufs)
                              : writeLossless (result, file, reachedLufs);

    if (failed.isNotEmpty())
        return failed;

    noteMiss (reachedLufs, result);
    return {};
}

juce::String TargetRender::leaveLevel (double measuredLufs, bool measureDelivered, FileRenderer::Result& result, RenderedFile& file)
{
    // Nothing to bring anywhere: the file is written as without a target.
    result.note = "cannot bring " + writing.options.inputPath + " to " + textOf (targetLufs) + ": "
                  + (std::isnan (measuredLufs) ? "under 400 ms is too short to measure" : "it is silent or all below -70 LUFS")
                  + "; its level is left as it is";

    if (const auto failed = spool.write (temporaries[0].getFile(), std::nullopt, ProgressCount::part (progress, 0.5, 1.0),
                                         { nullptr, measureDelivered ? &file.delivered : nullptr, nullptr });
        failed.isNotEmpty())
        return failed;

    result.gainDb = 0.0;
    return {};
}

juce::String TargetRender::writeLossless (FileRenderer::Result& result, RenderedFile& file, double& reachedLufs)
{
    // Each writing is measured as written, exactly as the file holds it (see
    // TargetRun), into the two temporaries by turns.
    juce::String error;
    const auto chosen = spool.search (targetLufs, aimCeilingDbtp, temporaries, ProgressCount::part (progress, 0.5, 1.0), error);

    if (! chosen)
        return error;

    file.kept = chosen->attempt % 2;
    result.gainDb = chosen->gainDb;
    result.limiterReductionDb = std::max (0.0, -juce::Decibels::gainToDecibels (chosen->lowestLimiterGain, -1000.0));
    reachedLufs = chosen->reachedLufs;
    return {};
}

void TargetRender::noteMiss (double reachedLufs, FileRenderer::Result& result) const
{
    if (result.note.isEmpty() && std::abs (targetLufs - reachedLufs) > reportedMiss)
        result.note = writing.options.inputPath + " reaches " + LoudnessTable::formatValue (reachedLufs, 1) + " LUFS"
                      + (lossy ? " as encoded" : "") + ", not " + textOf (targetLufs) + ": the "
                      + LoudnessTable::formatValue (target.ceilingDbtp, 1) + " dBTP ceiling holds it down";
}

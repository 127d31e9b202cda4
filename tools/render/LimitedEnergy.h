#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** The energy a target's spool would have after a gain and the true-peak
    limiter, as LevelCorrection gives it, worked out from the limiter's
    readings without making the audio: a limiter computing its gains only, on
    its own thread while a writing at another gain is made. A loudness target
    takes the two energies' ratio for what more gain gives under the limiter.

    The spool (FloatSpool) holds numChannels channels followed by the readings
    (PeakReadings) of each frame; `tail` holds the readings after the end. */
namespace LimitedEnergy
{
/** The sum of the squares of every output sample over every channel
    (samples that are no number taken as silence); NaN when the spool cannot
    be read. */
double of (const juce::File& spool, int numChannels, juce::int64 totalLength, double sampleRate,
           const std::vector<float>& tail, float gain, float ceiling);
} // namespace LimitedEnergy

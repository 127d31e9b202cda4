#pragma once

#include "SpooledAudio.h"

#include <cstdint>
#include <functional>
#include <vector>

/** How much of each 100 ms step's energy a target's spool keeps after a gain
    and the true-peak limiter, as LevelCorrection would write it, worked out
    from the limiter's readings without making the audio: a limiter computing
    its gains only. A loudness forecast scales each step's weighted energy by
    it (LoudnessForecast).

    The spool holds numChannels channels followed by the readings
    (PeakReadings) of each frame; `tail` holds the readings after the end. */
namespace LimitedEnergy
{
/** For each whole step of `framesPerStep` frames from the first, the energy
    of the output (the sum of the squares over every channel, samples that are
    no number taken as silence) over the energy the gain alone would give it:
    1 where the limiter rests, and for a silent step. Empty when the spool
    cannot be read.

    The spool may still be being written: `waitUntil` is then called before
    each read with the frames the read needs, and returns when the spool holds
    them (true), or when it never will (false: the result is empty). For the
    last read it returns only once `tail` holds the readings after the end. */
std::vector<double> stepRatios (const SpooledAudio& spool, int numChannels, std::int64_t totalLength, double sampleRate,
                                const std::vector<float>& tail, float gain, float ceiling, std::uint64_t framesPerStep,
                                const std::function<bool (std::int64_t frames)>& waitUntil = {});
} // namespace LimitedEnergy

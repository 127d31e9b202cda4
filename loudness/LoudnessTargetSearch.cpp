#include "LoudnessTargetSearch.h"

#include <algorithm>
#include <cmath>

LoudnessTargetSearch::LoudnessTargetSearch (double targetLufs, double ceilingDbtp, double measuredLufs) noexcept
    : target (targetLufs), ceiling (ceilingDbtp), setting { targetLufs - measuredLufs, ceilingDbtp }
{
}

double LoudnessTargetSearch::correctionFor (double missLu, double slope) noexcept
{
    return std::clamp (missLu / std::clamp (slope, smallestSlope, 1.0), -largestStepDb, largestStepDb);
}

bool LoudnessTargetSearch::record (double integratedLufs, double truePeakDbtp, double estimatedSlope) noexcept
{
    Writing writing;
    writing.index = count++;
    writing.setting = setting;
    writing.lufs = std::isfinite (integratedLufs) ? integratedLufs : target;
    writing.truePeak = truePeakDbtp;
    writing.overCeiling = truePeakDbtp > ceiling;

    // Loudness gained per dB of gain added since the writing before (1 without
    // limiting). Below a tenth of a dB of change it is not worth the division.
    double slope = std::isfinite (estimatedSlope) ? estimatedSlope : 1.0;
    const double gainAdded = previous.index >= 0 ? setting.gainDb - previous.setting.gainDb : 0.0;

    if (std::abs (gainAdded) >= 0.1)
        slope = (writing.lufs - previous.lufs) / gainAdded;

    if (gainAdded >= smallestTellingStepDb && slope < smallestSlope && ! previous.overCeiling)
    {
        chosen = previous;
        return false;
    }

    chosen = writing;
    const double miss = target - writing.lufs;

    if ((! writing.overCeiling && std::abs (miss) <= tolerance) || count == maxWritings)
        return false;

    if (writing.overCeiling)
        setting.limitDbtp -= truePeakDbtp - ceiling + limiterMarginDb;

    if (std::abs (miss) > tolerance)
        setting.gainDb += correctionFor (miss, slope);

    previous = writing;
    return true;
}

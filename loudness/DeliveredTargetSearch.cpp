#include "DeliveredTargetSearch.h"

#include <cmath>

DeliveredTargetSearch::DeliveredTargetSearch (double targetLufs, double ceilingDbtp, Setting first) noexcept
    : target (targetLufs), ceiling (ceilingDbtp), setting (first)
{
}

bool DeliveredTargetSearch::record (double deliveredLufs, double deliveredTruePeakDbtp) noexcept
{
    if (count >= maxEncodings)
        return false;

    const bool measured = std::isfinite (deliveredLufs);
    auto& encoding = encodings[count];
    encoding = { setting, deliveredLufs, deliveredTruePeakDbtp, measured ? std::abs (target - deliveredLufs) : 0.0,
                 deliveredTruePeakDbtp > ceiling };
    const int index = count++;

    if (! encoding.over && encoding.miss <= tolerance)
    {
        chosen = index;
        return false;
    }

    if (count == maxEncodings)
    {
        chosen = 0;

        for (int i = 1; i < count; ++i)
        {
            const auto& best = encodings[chosen];
            const auto& candidate = encodings[i];

            if (best.over != candidate.over ? ! candidate.over
                                            : (best.over ? candidate.truePeak < best.truePeak : candidate.miss < best.miss))
                chosen = i;
        }

        return false;
    }

    if (encoding.over)
        setting.limitDbtp -= deliveredTruePeakDbtp - ceiling + peakMarginDb;

    if (encoding.miss > tolerance)
        setting.gainDb += target - deliveredLufs;

    return true;
}

#include "DeliveredTargetSearch.h"

#include <cmath>

DeliveredTargetSearch::DeliveredTargetSearch (double targetLufs, double ceilingDbtp) noexcept
    : target (targetLufs), ceiling (ceilingDbtp)
{
}

bool DeliveredTargetSearch::record (Setting setting, double encodedLufs, double deliveredLufs,
                                    double deliveredTruePeakDbtp) noexcept
{
    if (count >= maxEncodings)
        return false;

    const bool measured = std::isfinite (deliveredLufs);
    auto& encoding = encodings[count];
    encoding = { setting, encodedLufs, deliveredLufs, deliveredTruePeakDbtp,
                 measured ? std::abs (target - deliveredLufs) : 0.0, deliveredTruePeakDbtp > ceiling };
    const int index = count++;

    if (! encoding.over && encoding.miss <= tolerance)
    {
        chosen = index;
        return false;
    }

    // The best so far: under the ceiling first, then nearest the target (or,
    // all over, the lowest peak).
    chosen = 0;

    for (int i = 1; i < count; ++i)
    {
        const auto& best = encodings[chosen];
        const auto& candidate = encodings[i];

        if (best.over != candidate.over ? ! candidate.over
                                        : (best.over ? candidate.truePeak < best.truePeak : candidate.miss < best.miss))
            chosen = i;
    }

    return count < maxEncodings;
}

double DeliveredTargetSearch::nextLimitDbtp() const noexcept
{
    const auto& last = encodings[count - 1];
    return last.over ? last.setting.limitDbtp - overshootFactor * (last.truePeak - ceiling) - peakMarginDb : last.setting.limitDbtp;
}

double DeliveredTargetSearch::nextAimLufs() const noexcept
{
    const auto& last = encodings[count - 1];

    if (! std::isfinite (last.lufs) || ! std::isfinite (last.encodedLufs))
        return target;

    // What the encoder takes away can change with a fraction of a dB of gain
    // (a bit rate spent differently): where the last two encodings, at the
    // ceiling the next one keeps, fell either side of the target, the aim is
    // taken between them instead of jumping from one side to the other.
    if (count >= 2)
    {
        const auto& before = encodings[count - 2];
        const bool sameCeiling = before.setting.limitDbtp == nextLimitDbtp();
        const bool measured = std::isfinite (before.lufs) && std::isfinite (before.encodedLufs);

        if (sameCeiling && measured && (before.lufs - target) * (last.lufs - target) < 0.0
            && before.encodedLufs != last.encodedLufs)
        {
            const double along = (target - before.lufs) / (last.lufs - before.lufs);
            return before.encodedLufs + along * (last.encodedLufs - before.encodedLufs);
        }
    }

    // What the encoder took away (or added) is taken as the same next time.
    return target - (last.lufs - last.encodedLufs);
}

#pragma once

#include <cstdint>
#include <vector>

/** Loudness range after EBU Tech 3342: the spread, in LU, between the 10th and
    the 95th percentile of the short-term (3 s) loudness, over the blocks that
    pass the absolute gate (-70 LUFS) and then the relative one (20 LU under
    the power mean of those).

    Memory does not grow with the audio: the blocks are counted on a histogram
    of 0.01 LU steps from the absolute gate up, as libebur128's histogram mode
    counts them (in 0.1 LU steps there), and a percentile reads as its step's
    centre, so each end of the range is within 0.005 LU of the block itself.
    The percentiles are picked as libebur128 picks them: of n blocks sorted
    quietest first, the one at (n - 1) * p, rounded to nearest. */
class LoudnessRange final
{
public:
    LoudnessRange();

    /** One short-term block's mean square, K-weighted and summed over the channels. */
    void add (double blockEnergy);

    /** NaN when no block has passed the absolute gate. */
    double getRangeLu() const;

private:
    std::vector<std::uint64_t> blockCounts;
    double gatedEnergy = 0.0; // of the blocks above the absolute gate, for the relative one
    std::uint64_t gatedCount = 0;
};

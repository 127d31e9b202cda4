#pragma once

#include <cstdint>
#include <vector>

/** The gating of ITU-R BS.1770-4 over 400 ms blocks as libebur128's histogram
    mode does it, step for step: block loudness counted in 0.1 LU steps from
    the absolute gate (-70 LUFS) up to +30 LUFS, each block then taken at its
    step's centre, the relative gate applied to whole steps. So the meter every
    face shows reads the integrated loudness --analyze prints, to rounding,
    where GatedBlocks' 0.01 LU steps read up to 0.05 LU apart from it. Memory
    does not grow with the audio. */
class HistogramGating final
{
public:
    HistogramGating();

    /** One block's mean square, K-weighted and summed over the channels. */
    void add (double blockEnergy);

    /** -inf when no block passes the gates. */
    double getIntegratedLufs() const;

private:
    std::vector<std::uint64_t> blockCounts;
};

#pragma once

// libebur128 run directly over a whole signal: what the engine's measurement
// is held against. The exact modes (a list of every block, no histogram), so
// its figures are the blocks' own and not their 0.1 LU steps'.

#include <vector>

namespace ebur128reference
{
struct Figures
{
    double integratedLufs;
    double loudnessRangeLu; // from short-term blocks one second apart, as libebur128 takes them
    double truePeakDbtp;
    double samplePeakDbfs;

    /** Short-term loudness (LUFS) read at the end of every 100 ms step fed. */
    std::vector<double> shortTermCurve;
};

/** Mono is one channel at weight 1, stereo left and right. */
Figures measure (const std::vector<std::vector<float>>& channels, double sampleRate);
} // namespace ebur128reference

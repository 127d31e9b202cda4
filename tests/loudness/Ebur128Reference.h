#pragma once

// libebur128 run directly over a whole signal: what the engine's measurement
// is held against. Its histogram mode (block loudness in 0.1 LU steps), the
// renderer's meter's, which the engine's gating follows step for step.

#include <vector>

namespace ebur128reference
{
struct Figures
{
    double integratedLufs;
    double loudnessRangeLu; // from short-term blocks one second apart, as libebur128 takes them
    double truePeakDbtp;
    double samplePeakDbfs;
    double maxMomentaryLufs; // read every tenth of a 100 ms step, from 400 ms on; NaN before
    double maxShortTermLufs; // of the short-term curve from 3 s on; NaN before

    /** Short-term loudness (LUFS) read at the end of every 100 ms step fed. */
    std::vector<double> shortTermCurve;
};

/** Mono is one channel at weight 1, stereo left and right. */
Figures measure (const std::vector<std::vector<float>>& channels, double sampleRate);
} // namespace ebur128reference

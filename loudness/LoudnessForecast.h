#pragma once

#include <cstdint>
#include <vector>

/** The integrated loudness (ITU-R BS.1770-4) audio would have after a gain
    and the true-peak limiter, forecast from its K-weighted energy in each
    100 ms step before either (IntegratedLoudness::getStepEnergies), scaled by
    the gain and by the share of each step's energy the limiter leaves
    (LimitedEnergy::stepRatios), and gated as IntegratedLoudness gates the
    written file (GatedBlocks).

    Without limiting this is the loudness itself. Where the limiter works it is
    off by how differently K-weighting and flat energy see what the limiter
    takes within a step: hundredths of an LU. So a loudness target's first
    writing can aim with the limiter's loss allowed for, without a writing
    made only to measure it. */
namespace LoudnessForecast
{
/** NaN for fewer than four steps (one 400 ms gating block), -inf when no block
    passes the gates. `ratios` holds one ratio a step, or none for no
    limiting. */
double integratedLufs (const std::vector<double>& weightedStepEnergies, std::uint64_t framesPerStep, double gain,
                       const std::vector<double>& ratios);
} // namespace LoudnessForecast

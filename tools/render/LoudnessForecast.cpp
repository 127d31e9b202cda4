/*
 * Predicts integrated loudness from per-step energies after a gain, without measuring again. Each
 * step's energy is scaled by the gain squared and by its ratio, and four consecutive steps form
 * one block. Blocks are gated absolutely at -70 LUFS, then relatively at 10 LU below the mean of
 * the blocks that passed.
 */
#include "LoudnessForecast.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace LoudnessForecast
{
namespace
{
double lufsOf (double energy)
{
    // For example, a mean energy of 1.0 gives -0.691 LUFS, and 0.1 gives -10.691.
    return 10.0 * std::log10 (energy) - 0.691;
}
} // namespace

double integratedLufs (const std::vector<double>& steps, std::uint64_t framesPerStep, double gain,
                       const std::vector<double>& ratios)
{
    // With fewer than four steps no block can be formed, so the result is NaN.
    if (steps.size() < 4 || framesPerStep == 0)
        return std::numeric_limits<double>::quiet_NaN();

    const double gainSquared = gain * gain;
    // Steps past the end of `ratios` take a ratio of 1, so an empty `ratios` applies only the
    // gain.
    const auto stepEnergy = [&] (size_t step)
    { return steps[step] * gainSquared * (step < ratios.size() ? ratios[step] : 1.0); };

    // Each 400 ms block ends on a step, from the fourth on; only blocks at or
    // above `gate` LUFS count.
    const auto meanOfBlocksAbove = [&] (double gate, size_t& count)
    {
        double sum = 0.0;
        count = 0;

        for (size_t end = 3; end < steps.size(); ++end)
        {
            // Dividing the four steps' sum by 4 * framesPerStep gives the block's mean per frame.
            const double energy = (stepEnergy (end - 3) + stepEnergy (end - 2) + stepEnergy (end - 1) + stepEnergy (end))
                                  / (4.0 * (double) framesPerStep);

            // Zero-energy blocks are skipped before the logarithm, which would give minus
            // infinity.
            if (energy > 0.0 && lufsOf (energy) >= gate)
            {
                sum += energy;
                ++count;
            }
        }

        return count > 0 ? sum / (double) count : 0.0;
    };

    size_t count = 0;
    const double absolutelyGated = meanOfBlocksAbove (-70.0, count);

    if (count == 0)
        return -std::numeric_limits<double>::infinity();

    // For example, if the absolutely gated mean reads -20 LUFS, the relative gate is -30. It never
    // drops below -70.
    const double relativelyGated = meanOfBlocksAbove (std::max (-70.0, lufsOf (absolutelyGated) - 10.0), count);
    return count > 0 ? lufsOf (relativelyGated) : -std::numeric_limits<double>::infinity();
}
} // namespace LoudnessForecast

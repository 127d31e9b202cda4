#include "LoudnessForecast.h"

#include "GatedBlocks.h"

#include <cstddef>
#include <limits>

namespace LoudnessForecast
{
double integratedLufs (const std::vector<double>& steps, std::uint64_t framesPerStep, double gain,
                       const std::vector<double>& ratios)
{
    if (steps.size() < 4 || framesPerStep == 0)
        return std::numeric_limits<double>::quiet_NaN();

    const double gainSquared = gain * gain;
    const auto stepEnergy = [&] (std::size_t step)
    { return steps[step] * gainSquared * (step < ratios.size() ? ratios[step] : 1.0); };

    // Each 400 ms block ends on a step, from the fourth on, gated as the
    // written file will be measured.
    GatedBlocks gated;

    for (std::size_t end = 3; end < steps.size(); ++end)
        gated.add ((stepEnergy (end - 3) + stepEnergy (end - 2) + stepEnergy (end - 1) + stepEnergy (end))
                   / (4.0 * (double) framesPerStep));

    return gated.getIntegratedLufs();
}
} // namespace LoudnessForecast

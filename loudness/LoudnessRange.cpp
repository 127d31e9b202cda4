#include "LoudnessRange.h"

#include "GatedBlocks.h"

#include <algorithm>
#include <limits>

namespace
{
// The same steps as GatedBlocks': 0.01 LU from the absolute gate up to +40 LUFS.
constexpr double absoluteGateLufs = -70.0;
constexpr double relativeGateLu = -20.0;
constexpr double stepsPerLu = 100.0;
constexpr std::size_t numSteps = 11000;

constexpr double lowPercentile = 0.10;
constexpr double highPercentile = 0.95;

double centreOf (std::size_t step)
{
    return absoluteGateLufs + ((double) step + 0.5) / stepsPerLu;
}
} // namespace

LoudnessRange::LoudnessRange() : blockCounts (numSteps)
{
}

void LoudnessRange::add (double blockEnergy)
{
    if (! (blockEnergy > 0.0))
        return;

    if (const double blockLufs = GatedBlocks::lufsOf (blockEnergy); blockLufs >= absoluteGateLufs)
    {
        const auto step = std::min (numSteps - 1, (std::size_t) ((blockLufs - absoluteGateLufs) * stepsPerLu));
        ++blockCounts[step];
        gatedEnergy += blockEnergy;
        ++gatedCount;
    }
}

double LoudnessRange::getRangeLu() const
{
    if (gatedCount == 0)
        return std::numeric_limits<double>::quiet_NaN();

    // A step counts as above the relative gate when its centre is, as GatedBlocks judges.
    const double relativeGate = GatedBlocks::lufsOf (gatedEnergy / (double) gatedCount) + relativeGateLu;
    std::size_t firstStep = 0;

    while (firstStep < numSteps && centreOf (firstStep) < relativeGate)
        ++firstStep;

    std::uint64_t count = 0;

    for (std::size_t step = firstStep; step < numSteps; ++step)
        count += blockCounts[step];

    // The loudest block is never under the gate, 20 LU below the mean; a guard all the same.
    if (count == 0)
        return 0.0;

    const auto lowIndex = (std::uint64_t) ((double) (count - 1) * lowPercentile + 0.5);
    const auto highIndex = (std::uint64_t) ((double) (count - 1) * highPercentile + 0.5);

    // The step holding the block at `index` (from 0, quietest first).
    auto stepOf = [this, firstStep] (std::uint64_t index)
    {
        std::uint64_t below = 0;
        std::size_t step = firstStep;

        for (; step < numSteps - 1; ++step)
        {
            below += blockCounts[step];

            if (below > index)
                break;
        }

        return step;
    };

    return centreOf (stepOf (highIndex)) - centreOf (stepOf (lowIndex));
}

#include "GatedBlocks.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
// Steps of 0.01 LU from the absolute gate up to +40 LUFS (louder than any
// block of samples within +-20, the most the processor passes).
constexpr double absoluteGateLufs = -70.0;
constexpr double stepsPerLu = 100.0;
constexpr std::size_t numSteps = 11000;
} // namespace

GatedBlocks::GatedBlocks() : blockCounts (numSteps), blockEnergies (numSteps)
{
}

double GatedBlocks::lufsOf (double energy)
{
    return 10.0 * std::log10 (energy) - 0.691;
}

void GatedBlocks::add (double blockEnergy)
{
    if (! (blockEnergy > 0.0))
        return;

    if (const double blockLufs = lufsOf (blockEnergy); blockLufs >= absoluteGateLufs)
    {
        const auto step = std::min (numSteps - 1, (std::size_t) ((blockLufs - absoluteGateLufs) * stepsPerLu));
        ++blockCounts[step];
        blockEnergies[step] += blockEnergy;
    }
}

double GatedBlocks::getIntegratedLufs() const
{
    double energy = 0.0;
    std::uint64_t count = 0;

    for (std::size_t step = 0; step < numSteps; ++step)
    {
        energy += blockEnergies[step];
        count += blockCounts[step];
    }

    if (count == 0)
        return -std::numeric_limits<double>::infinity();

    // The relative gate, 10 LU under the blocks that passed the absolute one;
    // a step counts as above it when its centre is.
    const double relativeGate = lufsOf (energy / (double) count) - 10.0;
    energy = 0.0;
    count = 0;

    for (std::size_t step = 0; step < numSteps; ++step)
    {
        if (absoluteGateLufs + ((double) step + 0.5) / stepsPerLu >= relativeGate)
        {
            energy += blockEnergies[step];
            count += blockCounts[step];
        }
    }

    return count > 0 ? lufsOf (energy / (double) count) : -std::numeric_limits<double>::infinity();
}

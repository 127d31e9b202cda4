#include "HistogramGating.h"

#include <array>
#include <cmath>
#include <limits>

namespace
{
constexpr int numSteps = 1000; // 0.1 LU each, from -70 to +30 LUFS

double energyOf (double lufs)
{
    return std::pow (10.0, (lufs + 0.691) / 10.0);
}

struct Steps
{
    std::array<double, numSteps + 1> boundaries; // the energy where each step starts, and the last one ends
    std::array<double, numSteps> centres;        // the energy a block in the step counts as

    Steps()
    {
        for (int i = 0; i <= numSteps; ++i)
            boundaries[(std::size_t) i] = energyOf ((double) i / 10.0 - 70.0);

        for (int i = 0; i < numSteps; ++i)
            centres[(std::size_t) i] = energyOf ((double) i / 10.0 - 69.95);
    }
};

const Steps& steps()
{
    static const Steps table;
    return table;
}

// The step whose boundaries hold `energy` (at least the first boundary); the
// last step for anything louder. A search by halves, as libebur128's.
std::size_t stepOf (double energy)
{
    std::size_t low = 0, high = numSteps;

    while (high - low != 1)
    {
        const auto middle = (low + high) / 2;

        if (energy >= steps().boundaries[middle])
            low = middle;
        else
            high = middle;
    }

    return low;
}
} // namespace

HistogramGating::HistogramGating() : blockCounts (numSteps)
{
    steps();
}

void HistogramGating::add (double blockEnergy)
{
    if (blockEnergy >= steps().boundaries[0])
        ++blockCounts[stepOf (blockEnergy)];
}

double HistogramGating::getIntegratedLufs() const
{
    double energy = 0.0;
    std::uint64_t count = 0;

    for (std::size_t i = 0; i < numSteps; ++i)
    {
        energy += (double) blockCounts[i] * steps().centres[i];
        count += blockCounts[i];
    }

    if (count == 0)
        return -std::numeric_limits<double>::infinity();

    // The relative gate, 10 LU under the blocks that passed the absolute one;
    // a step counts as above it when its centre is.
    const double relativeGate = energy / (double) count * 0.1;
    std::size_t first = 0;

    if (relativeGate >= steps().boundaries[0])
    {
        first = stepOf (relativeGate);

        if (relativeGate > steps().centres[first])
            ++first;
    }

    energy = 0.0;
    count = 0;

    for (std::size_t i = first; i < numSteps; ++i)
    {
        energy += (double) blockCounts[i] * steps().centres[i];
        count += blockCounts[i];
    }

    return count > 0 ? 10.0 * std::log10 (energy / (double) count) - 0.691 : -std::numeric_limits<double>::infinity();
}

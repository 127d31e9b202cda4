#include "LoudnessRange.h"

#include "SortedLoudnessRange.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace
{
double energyOf (double lufs)
{
    return std::pow (10.0, (lufs + 0.691) / 10.0);
}

double rangeOnHistogram (const std::vector<double>& levels)
{
    LoudnessRange range;

    for (const double lufs : levels)
        range.add (energyOf (lufs));

    return range.getRangeLu();
}

std::vector<double> drawn (std::size_t count, unsigned seed, const std::function<double (std::mt19937&)>& level)
{
    std::mt19937 random (seed);
    std::vector<double> levels;

    for (std::size_t i = 0; i < count; ++i)
        levels.push_back (level (random));

    return levels;
}
} // namespace

// Each end of the range reads as its 0.01 LU step's centre, so within 0.005 LU of
// the block the sorted list picks: the two ranges within 0.01 LU.
TEST (LoudnessRange, PicksThePercentilesTheSortedBlocksGive)
{
    struct Case
    {
        std::string name;
        std::vector<double> levels;
    };

    std::uniform_real_distribution<double> wide (-60.0, -10.0);
    std::normal_distribution<double> loud (-20.0, 3.0), quiet (-45.0, 5.0), belowGate (-80.0, 5.0);
    std::uniform_real_distribution<double> choice (0.0, 1.0);

    const Case cases[] = {
        { "one block", { -23.456 } },
        { "two blocks", { -30.0, -20.0 } },
        { "five blocks", { -31.2, -18.7, -25.03, -22.2, -40.9 } },
        { "spread evenly", drawn (1000, 1, [&] (std::mt19937& r) { return wide (r); }) },
        // Quiet passages 25 LU under the speech, the relative gate between them.
        { "speech and pauses",
          drawn (3000, 2, [&] (std::mt19937& r) { return choice (r) < 0.3 ? quiet (r) : loud (r); }) },
        { "some under the absolute gate",
          drawn (500, 3, [&] (std::mt19937& r) { return choice (r) < 0.5 ? belowGate (r) : loud (r); }) },
        { "louder than full scale", drawn (200, 4, [&] (std::mt19937& r) { return loud (r) + 25.0; }) },
    };

    for (const auto& test : cases)
    {
        SCOPED_TRACE (test.name);
        const double expected = sortedrange::rangeOf (test.levels);
        ASSERT_TRUE (std::isfinite (expected));
        EXPECT_NEAR (rangeOnHistogram (test.levels), expected, 0.01);
    }
}

TEST (LoudnessRange, HasNoRangeWithoutABlockAboveTheAbsoluteGate)
{
    const std::vector<std::vector<double>> cases = { {}, { -70.5, -90.0 }, { -200.0 } };

    for (const auto& levels : cases)
        EXPECT_TRUE (std::isnan (rangeOnHistogram (levels))) << levels.size() << " blocks";

    LoudnessRange silence;
    silence.add (0.0);
    EXPECT_TRUE (std::isnan (silence.getRangeLu()));
}

// Each stage of the chain run on FloatLanes against the same stage on one float,
// lane by lane and bit for bit: with all lanes taking the same arm of a choice,
// and with the channels disagreeing, where choose() falls back to a select.

#include "HighPassFilter.h"
#include "ProcessingHelpers.h"
#include "VoiceChain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace
{
using orvanta::FloatLanes;
using testing_helpers::bitsOf;

/** Values either side of every threshold and limit the stages test, zeros of
    both signs, NaN and infinities, and random ones from quiet to loud. */
std::vector<float> awkwardValues()
{
    std::vector<float> values { 0.0f,    -0.0f,     1e-8f,    -1e-8f,     1.0000001e-8f, -1.0000001e-8f, 1e-40f,
                                -1e-40f, 0.015f,    -0.015f,  0.0002f,    1.5707964f,    -1.5707964f,    1.5707965f,
                                -1.5707965f, 20.0f, -30.0f,   1e30f,      std::numeric_limits<float>::infinity(),
                                -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN() };
    std::mt19937 random (3);
    std::uniform_real_distribution<float> exponent (-9.0f, 1.5f);
    std::bernoulli_distribution negative (0.5);

    for (int i = 0; i < 200; ++i)
        values.push_back ((negative (random) ? -1.0f : 1.0f) * std::pow (10.0f, exponent (random)));

    return values;
}

/** Runs `lanes` on (a, b, a, b) and `scalar` on a and on b, for every pair of
    awkward values; counts results whose bits differ. */
int differences (const std::function<FloatLanes (FloatLanes)>& lanes, const std::function<float (float)>& scalar)
{
    const auto values = awkwardValues();
    int count = 0;

    for (const float a : values)
    {
        for (const float b : values)
        {
            const FloatLanes result = lanes (orvanta::stereoLanes (a, b));
            const float expected[] = { scalar (a), scalar (b), scalar (a), scalar (b) };

            for (int lane = 0; lane < 4; ++lane)
                if (bitsOf (result[lane]) != bitsOf (expected[lane]))
                    ++count;
        }
    }

    return count;
}

constexpr orvanta::GainRider rider { 0.015f, 0.00020838086f, 0.7f, 0.7f, 1.5935555e-05f, 0.9f, 0.1f, 12.0f };

/** A gain from the sample itself, so that gains differ between the lanes too. */
float gainFor (float x)
{
    return 0.1f + 0.9f * std::fabs (std::sin (x));
}

FloatLanes gainFor (FloatLanes x)
{
    return orvanta::stereoLanes (gainFor (x[0]), gainFor (x[1]));
}
} // namespace

TEST (FloatLanes, EveryStageGivesTheFloatBitsInEachLane)
{
    struct Case
    {
        std::string name;
        std::function<FloatLanes (FloatLanes)> lanes;
        std::function<float (float)> scalar;
    };

    const auto settingsLanes = orvanta::inEveryLane (rider);
    const orvanta::NormalisedBiquad peak { 1.2f, -1.7f, 0.6f, 1.8f, -0.85f };
    const auto peakLanes = orvanta::sideBySide (peak, peak);

    const Case cases[] = {
        { "expand, the gain it leaves",
          [&] (FloatLanes x) { auto g = gainFor (x); orvanta::expand (settingsLanes, x, g); return g; },
          [&] (float x) { auto g = gainFor (x); orvanta::expand (rider, x, g); return g; } },
        { "expand, its output",
          [&] (FloatLanes x) { auto g = gainFor (x); return orvanta::expand (settingsLanes, x, g); },
          [&] (float x) { auto g = gainFor (x); return orvanta::expand (rider, x, g); } },
        { "level, the gain it leaves",
          [&] (FloatLanes x) { auto g = gainFor (x); orvanta::level (settingsLanes, x, g); return g; },
          [&] (float x) { auto g = gainFor (x); orvanta::level (rider, x, g); return g; } },
        { "level, its output",
          [&] (FloatLanes x) { auto g = gainFor (x); return orvanta::level (settingsLanes, x, g); },
          [&] (float x) { auto g = gainFor (x); return orvanta::level (rider, x, g); } },
        { "saturate", [] (FloatLanes x) { return orvanta::saturate (x); }, [] (float x) { return orvanta::saturate (x); } },
        { "combinePeaks",
          [] (FloatLanes x) { return orvanta::combinePeaks (x * 0.5f, x, x * 0.25f); },
          [] (float x) { return orvanta::combinePeaks (x * 0.5f, x, x * 0.25f); } },
        { "runBiquad",
          [&] (FloatLanes x)
          {
              FloatLanes x1 = x * 0.5f, x2 = x * 0.25f, y1 = x * 0.75f, y2 = x * -0.5f;
              return orvanta::runBiquad (peakLanes, x, x1, x2, y1, y2);
          },
          [&] (float x)
          {
              float x1 = x * 0.5f, x2 = x * 0.25f, y1 = x * 0.75f, y2 = x * -0.5f;
              return orvanta::runBiquad (peak, x, x1, x2, y1, y2);
          } },
    };

    for (const auto& c : cases)
        EXPECT_EQ (differences (c.lanes, c.scalar), 0) << c.name;
}

TEST (FloatLanes, StereoHighPassGivesTheOneChannelFilterBitsInEachLane)
{
    // Two channels that cross the snapping band at different times, through a
    // filter carrying its state from sample to sample.
    const auto values = awkwardValues();
    const auto coefficients = orvanta::makeHighPassCoefficients (48000.0, 135.0, 0.85);
    orvanta::BasicHighPassFilter<FloatLanes> stereo;
    orvanta::HighPassFilter left, right;
    stereo.setCoefficients (coefficients);
    left.setCoefficients (coefficients);
    right.setCoefficients (coefficients);
    int count = 0;

    for (std::size_t i = 0; i < values.size() * 4; ++i)
    {
        // Mostly quiet, so the outputs visit the band around zero.
        const float a = values[i % values.size()] * 1e-7f;
        const float b = values[(i * 7 + 3) % values.size()] * 1e-6f;
        const FloatLanes out = stereo.processSample (orvanta::stereoLanes (a, b));
        const float expectedLeft = left.processSample (a);
        const float expectedRight = right.processSample (b);

        count += (bitsOf (out[0]) != bitsOf (expectedLeft)) + (bitsOf (out[1]) != bitsOf (expectedRight))
                 + (bitsOf (out[2]) != bitsOf (expectedLeft)) + (bitsOf (out[3]) != bitsOf (expectedRight));
    }

    EXPECT_EQ (count, 0);
}

// Every host rate and block length, from blocks of no pairs to 2^20 pairs: the
// output is finite, within the ceiling (bypass: the input), and bit for bit what
// blocks of 512 give, since the plug-in's output never depends on the block length.

#include "BlockProcessing.h"
#include "OutputAudit.h"
#include "SampleComparison.h"
#include "TestSignal.h"
#include "ValidationCases.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <tuple>

namespace
{
using RateAndBlock = std::tuple<double, int>;

std::string rateAndBlockName (const ::testing::TestParamInfo<RateAndBlock>& info)
{
    const auto [rate, block] = info.param;
    const auto blocks = block == 0 ? std::string ("EmptyBlocksBetween") : "BlocksOf" + std::to_string (block);
    return "At" + std::to_string ((long) rate) + "Hz" + blocks;
}
} // namespace

class RatesAndBlocks : public ::testing::TestWithParam<RateAndBlock>
{
};

TEST_P (RatesAndBlocks, OutputIsFiniteAndIndependentOfBlockLength)
{
    const auto [rate, block] = GetParam();

    // Two seconds, and for the huge block one whole block and half of another.
    const auto frames = std::max (std::lround (2.0 * rate), (long) block + block / 2);
    const auto input = TestSignal::generate (rate, (double) frames / rate);
    const int maxBlock = block == 0 ? referenceBlockSize : block;

    for (const auto& mode : namedModes)
    {
        SCOPED_TRACE (mode.name);

        const auto reference = openInMode (rate, referenceBlockSize, mode.value);
        const auto expected = processed (*reference, input, referenceBlockSize);

        const auto effect = openInMode (rate, maxBlock, mode.value);
        const auto actual = processed (*effect, input, block);

        OutputAudit audit (mode.runsChain ? OutputAudit::Promise::chain : OutputAudit::Promise::limitedInput);
        audit.check (input.left.data(), input.right.data(), actual.left.data(), actual.right.data(), (int) actual.numFrames());
        EXPECT_TRUE (audit.result());

        const SampleComparison againstReference (expected, actual, maxBlock);
        EXPECT_TRUE (againstReference.identical()) << "against blocks of " << referenceBlockSize << ": " << againstReference.describe();

        // Identical output means nothing if neither instance processed at all.
        if (mode.runsChain)
        {
            EXPECT_FALSE (SampleComparison (input, actual, maxBlock).identical()) << "the chain left the audio untouched";
        }

        EXPECT_EQ (effect->protocolFaults(), "");
    }
}

INSTANTIATE_TEST_SUITE_P (EveryRateAndBlock,
                          RatesAndBlocks,
                          ::testing::Combine (::testing::ValuesIn (sampleRates), ::testing::ValuesIn (blockSizes)),
                          rateAndBlockName);

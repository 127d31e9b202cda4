// Ten minutes of hostile audio at 48 kHz in each mode (NaN, infinities, 1e30, DC,
// subnormals, full-scale noise, all mixed): every output sample finite and within
// the ceiling, bypass giving back what the frame passed it bit for bit, and no
// lasting harm once ordinary audio returns.

#include "BlockProcessing.h"
#include "HostedEffect.h"
#include "HostileAudio.h"
#include "OutputAudit.h"
#include "TestSignal.h"
#include "ValidationCases.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace
{
constexpr std::uint64_t tenMinutes = 600 * 48000;
constexpr int largestBlock = 4096;

std::string modeName (const ::testing::TestParamInfo<NamedMode>& info)
{
    return info.param.name;
}
} // namespace

class HostileAudioStream : public ::testing::TestWithParam<NamedMode>
{
};

TEST_P (HostileAudioStream, TenMinutesStayFiniteAndBelowCeilingThenRecover)
{
    const auto& mode = GetParam();
    const auto effect = openEffect (referenceSampleRate, largestBlock);
    effect->automateMode (mode.value);

    HostileAudio hostile (0x0badcafeu);
    OutputAudit audit (mode.runsChain ? OutputAudit::Promise::chain : OutputAudit::Promise::limitedInput);
    std::vector<float> inLeft (largestBlock), inRight (largestBlock), outLeft (largestBlock), outRight (largestBlock);

    for (std::uint64_t done = 0; done < tenMinutes;)
    {
        // Any length up to the largest, now and then none at all.
        const auto length = (int) std::min<std::uint64_t> (hostile.nextBelow (largestBlock + 1), tenMinutes - done);

        hostile.fill (inLeft.data(), inRight.data(), length);
        std::copy_n (inLeft.begin(), length, outLeft.begin());
        std::copy_n (inRight.begin(), length, outRight.begin());

        effect->process (outLeft.data(), outRight.data(), length);

        audit.check (inLeft.data(), inRight.data(), outLeft.data(), outRight.data(), length);
        done += (std::uint64_t) length;
    }

    EXPECT_TRUE (audit.result());
    EXPECT_EQ (effect->protocolFaults(), "");

    // No lasting harm: a second of silence and a voice after it, and the voice ends
    // as it would in a fresh instance. The chain keeps its state, and its slowest
    // part (the leveler in Gentle) takes about ten seconds to forget a stream of
    // full-scale input, so the comparison is of the last two of nineteen seconds.
    auto voice = TestSignal::generate (referenceSampleRate, 20.0);
    std::fill_n (voice.left.begin(), (std::size_t) referenceSampleRate, 0.0f);
    std::fill_n (voice.right.begin(), (std::size_t) referenceSampleRate, 0.0f);

    const auto afterHostile = processed (*effect, voice, referenceBlockSize);
    const auto afterNothing = processed (*openInMode (referenceSampleRate, referenceBlockSize, mode.value), voice, referenceBlockSize);

    float largestDifference = 0.0f;

    for (auto i = voice.numFrames() - 2 * (std::size_t) referenceSampleRate; i < voice.numFrames(); ++i)
        largestDifference = std::max ({ largestDifference,
                                        std::abs (afterHostile.left[i] - afterNothing.left[i]),
                                        std::abs (afterHostile.right[i] - afterNothing.right[i]) });

    EXPECT_LE (largestDifference, 1.0e-3f) << "the voice after the stream still differs from a fresh instance's";
}

INSTANTIATE_TEST_SUITE_P (EveryMode, HostileAudioStream, ::testing::ValuesIn (namedModes), modeName);

// One instance prepared again and again at every rate and block length, the way a
// host re-prepares a running plug-in when its audio settings change, Mode moving
// on each time: the output stays finite and within the ceiling (bypass: the input).
// LV2 has no counterpart: a new rate there means a new instance.

#include "BlockProcessing.h"
#include "OutputAudit.h"
#include "TestSignal.h"
#include "ValidationCases.h"
#include "Vst3Effect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>

TEST (Reprepare, OneInstanceAtEveryRateAndBlockLength)
{
    Vst3Effect effect (sampleRates[0], referenceBlockSize);
    std::size_t round = 0;

    for (const auto rate : sampleRates)
    {
        for (const auto block : blockSizes)
        {
            const auto& mode = namedModes[round++ % std::size (namedModes)];
            SCOPED_TRACE (::testing::Message() << rate << " Hz, blocks of " << block << ", " << mode.name);

            effect.reprepare (rate, block == 0 ? referenceBlockSize : block);
            effect.automateMode (mode.value);

            // A change of Mode takes effect from the pair after the one it arrives
            // with: that pair is not audited.
            const auto frames = std::max (std::lround (rate), (long) block + block / 2);
            const auto input = TestSignal::generate (rate, (double) frames / rate);
            auto audio = input;
            processFrames (effect, audio, 0, 1, 1);
            processFrames (effect, audio, 1, audio.numFrames(), block);

            OutputAudit audit (mode.runsChain ? OutputAudit::Promise::chain : OutputAudit::Promise::limitedInput);
            audit.check (input.left.data() + 1, input.right.data() + 1, audio.left.data() + 1, audio.right.data() + 1,
                         (int) audio.numFrames() - 1);
            EXPECT_TRUE (audit.result());
        }
    }
}

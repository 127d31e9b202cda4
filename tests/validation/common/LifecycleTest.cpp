// Instances opened and closed in numbers, one after another and several alive at
// once: each sounds exactly as a lone instance in its mode would, so nothing of one
// instance leaks into another.

#include "BlockProcessing.h"
#include "SampleComparison.h"
#include "TestSignal.h"
#include "ValidationCases.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <vector>

namespace
{

StereoAudio firstFrames (const StereoAudio& audio, std::size_t frames)
{
    StereoAudio prefix;
    prefix.sampleRate = audio.sampleRate;
    prefix.left.assign (audio.left.begin(), audio.left.begin() + (std::ptrdiff_t) frames);
    prefix.right.assign (audio.right.begin(), audio.right.begin() + (std::ptrdiff_t) frames);
    return prefix;
}

StereoAudio withoutLeadIn (const StereoAudio& audio)
{
    const auto leadIn = (std::ptrdiff_t) (0.5 * referenceSampleRate);
    StereoAudio rest;
    rest.sampleRate = audio.sampleRate;
    rest.left.assign (audio.left.begin() + leadIn, audio.left.end());
    rest.right.assign (audio.right.begin() + leadIn, audio.right.end());
    return rest;
}

/** What a lone instance makes of the recording in each named mode. */
std::vector<StereoAudio> aloneInEachMode (const StereoAudio& input)
{
    std::vector<StereoAudio> outputs;

    for (const auto& mode : namedModes)
        outputs.push_back (processed (*openInMode (referenceSampleRate, referenceBlockSize, mode.value), input, referenceBlockSize));

    return outputs;
}
} // namespace

TEST (Lifecycle, FiftyInstancesInTurnSoundAsTheFirstInTheirMode)
{
    // Without the recording's quiet lead-in, which would drive the expander to its
    // floor and hide what an earlier instance left behind.
    const auto input = withoutLeadIn (TestSignal::generate (referenceSampleRate, 1.5));

    // One more instance stays open throughout, as elsewhere in a session: the
    // library stays loaded, so whatever it keeps outlives each instance.
    const auto keeper = openEffect (referenceSampleRate, referenceBlockSize);
    const auto expected = aloneInEachMode (input);
    constexpr int numInstances = 50;

    for (int i = 0; i < numInstances; ++i)
    {
        const auto modeIndex = (std::size_t) i % std::size (namedModes);
        SCOPED_TRACE (::testing::Message() << "instance " << i << ", " << namedModes[modeIndex].name);

        const auto effect = openInMode (referenceSampleRate, referenceBlockSize, namedModes[modeIndex].value);
        const SampleComparison comparison (expected[modeIndex], processed (*effect, input, referenceBlockSize), referenceBlockSize);
        ASSERT_TRUE (comparison.identical()) << comparison.describe();
        EXPECT_EQ (effect->protocolFaults(), "");
    }
}

TEST (Lifecycle, InstancesAliveTogetherStayIndependent)
{
    const auto input = TestSignal::generate (referenceSampleRate, 3.0);
    const auto expected = aloneInEachMode (input);
    const auto frames = input.numFrames();

    struct Running
    {
        std::unique_ptr<HostedEffect> effect;
        std::size_t modeIndex;
        StereoAudio audio;
    };

    // Eight at once, two in each mode, fed block by block in turn.
    constexpr std::size_t numInstances = 8;
    std::vector<Running> running;

    for (std::size_t i = 0; i < numInstances; ++i)
    {
        const auto modeIndex = i % std::size (namedModes);
        running.push_back ({ openInMode (referenceSampleRate, referenceBlockSize, namedModes[modeIndex].value), modeIndex, input });
    }

    // Closed out of order while the rest carry on: three a third of the way in, two
    // more at two thirds, the last three at the end.
    const auto closeAt = [frames] (std::size_t instance) -> std::size_t
    {
        switch (instance)
        {
            case 0: case 5: case 2: return frames / 3;
            case 7: case 1: return 2 * frames / 3;
            default: return frames;
        }
    };

    std::vector<bool> closed (numInstances, false);

    for (std::size_t start = 0; start < frames; start += referenceBlockSize)
    {
        const auto end = std::min (frames, start + referenceBlockSize);

        for (std::size_t i = 0; i < numInstances; ++i)
        {
            auto& instance = running[i];

            if (closed[i])
                continue;

            processFrames (*instance.effect, instance.audio, start, end, referenceBlockSize);

            if (end < closeAt (i) && end < frames)
                continue;

            SCOPED_TRACE (::testing::Message() << "instance " << i << ", " << namedModes[instance.modeIndex].name
                                               << ", closed after " << end << " frames");
            const SampleComparison comparison (firstFrames (expected[instance.modeIndex], end), firstFrames (instance.audio, end), referenceBlockSize);
            EXPECT_TRUE (comparison.identical()) << comparison.describe();
            EXPECT_EQ (instance.effect->protocolFaults(), "");

            instance.effect.reset();
            closed[i] = true;
        }
    }
}

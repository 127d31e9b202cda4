// The processing frame: limiting, the recalculation schedule, output clearing,
// mono handling, long blocks and the oversampling option, seen through a small
// product that records every hook call.

#include "quorvel/AudioParameterFloatQuorvel.h"
#include "quorvel/AudioProcessorQuorvel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#if defined(__SSE__) || defined(_M_X64)
 #include <xmmintrin.h>
#endif
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
// The SSE control and status register, where flush-to-zero and
// denormals-are-zero live; 0 where there is none.
unsigned int readFpMode()
{
   #if defined(__SSE__) || defined(_M_X64)
    // Reads the SSE control and status register on targets that have one.
    return _mm_getcsr();
   #else
    return 0;
   #endif
}

// A minimal product built on the frame. It records when the recalculation hook runs, each limited
// pair it receives and each buffer length. It returns the input plus 1 on the left and plus 2 on
// the right, unless a fixed output is set.
class RecordingProcessor final : public juce::AudioProcessorQuorvel
{
public:
    explicit RecordingProcessor (const BusesProperties& buses = stereoBuses())
        : AudioProcessorQuorvel (buses)
    {
        // One parameter, so that tests can cause a recalculation by changing it.
        parameter = new juce::AudioParameterFloat (juce::ParameterID { "amount", 1 }, "Amount", 0.0f, 1.0f, 0.5f);
        addParameter (parameter);
    }

    static BusesProperties buses (const juce::AudioChannelSet& input, const juce::AudioChannelSet& output)
    {
        return BusesProperties().withInput ("Input", input, true).withOutput ("Output", output, true);
    }

    static BusesProperties stereoBuses() { return buses (juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo()); }
    static BusesProperties monoBuses() { return buses (juce::AudioChannelSet::mono(), juce::AudioChannelSet::mono()); }
    static BusesProperties monoInStereoOutBuses() { return buses (juce::AudioChannelSet::mono(), juce::AudioChannelSet::stereo()); }

    const juce::String getName() const override { return "Recording"; }
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    // Accepting every layout lets the tests build mono and mono-in, stereo-out processors.
    bool isBusesLayoutSupported (const BusesLayout&) const override { return true; }

    void PreCalculate() override
    {
        // Records pairsSeen at each call, so {0, 16} means before pair 0 and before pair 16.
        preCalculatePairs.push_back (pairsSeen);
        // Captured inside the block, so the test can see which floating-point mode was in force
        // there.
        fpStatusInHook = readFpMode();
    }

    StereoSample ProcessPerSample (StereoSample in) override
    {
        if (throwFromHook)
            throw std::runtime_error ("hook failed");

        received.push_back (in);
        ++pairsSeen;
        // The different offsets on each side show which channel was written from which side of the
        // result.
        return output.has_value() ? *output : StereoSample { in.left + 1.0f, in.right + 2.0f };
    }

    void ProcessPerBuffer (juce::AudioBuffer<float>& buffer, int numSamples) override
    {
        bufferLengths.push_back (numSamples);
        // Copies channel 1 as the frame hands the buffer over. With a single channel, both
        // pointers are null and the copy is empty.
        channelOneAtBufferStart.assign (buffer.getNumChannels() > 1 ? buffer.getReadPointer (1) : nullptr,
                                        buffer.getNumChannels() > 1 ? buffer.getReadPointer (1) + buffer.getNumSamples() : nullptr);
    }

    void setOversamplingFactor (int factor) { oversamplingFactor = factor; }

    juce::AudioParameterFloat* parameter = nullptr;
    std::optional<StereoSample> output;
    bool throwFromHook = false;
    unsigned int fpStatusInHook = 0;
    std::vector<long> preCalculatePairs;  // pairs processed before each PreCalculate call
    std::vector<StereoSample> received;
    std::vector<int> bufferLengths;
    std::vector<float> channelOneAtBufferStart;
    // Counts only the pairs that reached ProcessPerSample.
    long pairsSeen = 0;
};

void processSilence (juce::AudioProcessor& processor, int numChannels, int numSamples)
{
    juce::AudioBuffer<float> buffer (numChannels, numSamples);
    // A newly constructed AudioBuffer is not guaranteed to be zeroed.
    buffer.clear();
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);
}

constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
} // namespace

TEST (Frame, LimitsEachChannelToItsOwnRangeAndLetsNaNThrough)
{
    struct Case
    {
        float left, right, expectedLeft, expectedRight;
    };

    // The left channel is limited to −30..20 and the right to −20..20. Infinities clamp to the
    // bounds, and NaN passes unclamped.
    const Case cases[] = {
        { 25.0f, 25.0f, 20.0f, 20.0f },
        { -25.0f, -25.0f, -25.0f, -20.0f }, // the left channel goes down to -30
        { -100.0f, -100.0f, -30.0f, -20.0f },
        { inf, inf, 20.0f, 20.0f },
        { -inf, -inf, -30.0f, -20.0f },
        { 0.25f, -0.5f, 0.25f, -0.5f },
        { notANumber, notANumber, notANumber, notANumber },
    };

    RecordingProcessor processor;
    processor.setPlayConfigDetails (2, 2, 48000.0, 16);
    juce::AudioBuffer<float> buffer (2, (int) std::size (cases));

    for (int i = 0; i < (int) std::size (cases); ++i)
    {
        buffer.setSample (0, i, cases[i].left);
        buffer.setSample (1, i, cases[i].right);
    }

    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);

    ASSERT_EQ (processor.received.size(), std::size (cases));

    for (size_t i = 0; i < std::size (cases); ++i)
    {
        SCOPED_TRACE ("case " + std::to_string (i));
        const auto& got = processor.received[i];

        // NaN never compares equal to itself, so this case is checked with isnan.
        if (std::isnan (cases[i].expectedLeft))
        {
            EXPECT_TRUE (std::isnan (got.left));
            EXPECT_TRUE (std::isnan (got.right));
        }
        else
        {
            EXPECT_EQ (got.left, cases[i].expectedLeft);
            EXPECT_EQ (got.right, cases[i].expectedRight);
        }
    }
}

TEST (Frame, WritesWhateverTheProductReturnsUnlimited)
{
    RecordingProcessor processor;
    processor.setPlayConfigDetails (2, 2, 48000.0, 4);
    // Values outside both ranges show that the frame limits only what goes in, not what comes out.
    processor.output = juce::AudioProcessorQuorvel::StereoSample { 100.0f, -100.0f };

    juce::AudioBuffer<float> buffer (2, 4);
    buffer.clear();
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);

    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (buffer.getSample (0, i), 100.0f);
        EXPECT_EQ (buffer.getSample (1, i), -100.0f);
    }
}

TEST (Frame, MonoFeedsTheLeftSampleToBothSidesAndWritesOnlyLeft)
{
    RecordingProcessor processor (RecordingProcessor::monoBuses());
    processor.setPlayConfigDetails (1, 1, 48000.0, 3);

    juce::AudioBuffer<float> buffer (1, 3);
    buffer.setSample (0, 0, 0.5f);
    buffer.setSample (0, 1, -25.0f); // limited with the left channel's range
    // Above the upper bound, so it reaches the hook as 20.
    buffer.setSample (0, 2, 30.0f);
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);

    const float expected[] = { 0.5f, -25.0f, 20.0f };

    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ (processor.received[(size_t) i].left, expected[i]);
        EXPECT_EQ (processor.received[(size_t) i].right, expected[i]);
        // The hook returns in.left + 1, and only that value is written back.
        EXPECT_EQ (buffer.getSample (0, i), expected[i] + 1.0f); // out.left only
    }
}

TEST (Frame, RecalculatesBeforeTheFirstPairAndAfterEachParameterChange)
{
    RecordingProcessor processor;
    processor.setPlayConfigDetails (2, 2, 48000.0, 8);

    processSilence (processor, 2, 8);
    EXPECT_EQ (processor.preCalculatePairs, (std::vector<long> { 0 }));

    processSilence (processor, 2, 8); // nothing changed
    EXPECT_EQ (processor.preCalculatePairs, (std::vector<long> { 0 }));

    processor.parameter->setValueNotifyingHost (0.75f); // between blocks, as a host automates
    processSilence (processor, 2, 8);
    // The change is seen on the third block's first pair, after 2 × 8 pairs.
    EXPECT_EQ (processor.preCalculatePairs, (std::vector<long> { 0, 16 }));
}

TEST (Frame, RecalculatesEvery4194303PairsWhenNothingChanges)
{
    RecordingProcessor processor;
    processor.setPlayConfigDetails (2, 2, 48000.0, 65536);

    // The frame's own constant; the test's name gives its value.
    const long period = juce::AudioProcessorQuorvel::recalcPeriod;
    const long total = 2 * period + 10;
    juce::AudioBuffer<float> buffer (2, 65536);
    juce::MidiBuffer midi;

    for (long done = 0; done < total; done += buffer.getNumSamples())
    {
        // The last block is shortened to finish exactly at total, reusing the same allocation.
        buffer.setSize (2, (int) std::min<long> (65536, total - done), false, false, true);
        buffer.clear();
        processor.processBlock (buffer, midi);
        processor.received.clear(); // keep memory small
    }

    EXPECT_EQ (processor.preCalculatePairs, (std::vector<long> { 0, period, 2 * period }));
}

TEST (Frame, ZeroLengthBlockCallsOnlyProcessPerBuffer)
{
    RecordingProcessor processor;
    processor.setPlayConfigDetails (2, 2, 48000.0, 8);

    processSilence (processor, 2, 0);

    EXPECT_EQ (processor.bufferLengths, (std::vector<int> { 0 }));
    EXPECT_TRUE (processor.preCalculatePairs.empty());
    EXPECT_TRUE (processor.received.empty());
    // A block with no pairs leaves the pending recalculation set.
    EXPECT_TRUE (processor.isRecalcPending()); // still owed to the first real pair
}

TEST (Frame, ClearsSurplusOutputChannelsBeforeProcessPerBuffer)
{
    RecordingProcessor processor (RecordingProcessor::monoInStereoOutBuses());
    processor.setPlayConfigDetails (1, 2, 48000.0, 4);
    processor.output = juce::AudioProcessorQuorvel::StereoSample { 0.0f, 0.0f };

    juce::AudioBuffer<float> buffer (2, 4);
    // Channel 0 is cleared and channel 1 is filled with 9.
    buffer.clear (0, 0, 4);
    for (int i = 0; i < 4; ++i)
        buffer.setSample (1, i, 9.0f); // garbage the host left in the output-only channel

    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);

    // By the time ProcessPerBuffer runs, the output-only channel is already zero.
    EXPECT_EQ (processor.channelOneAtBufferStart, (std::vector<float> (4, 0.0f)));
}

TEST (Frame, SplitsBlocksLongerThanTheLoopLimitWithoutChangingTheResult)
{
    // One full chunk plus a remainder.
    const int length = juce::AudioProcessorQuorvel::maxProcessingBlock + 75712;

    RecordingProcessor whole;
    whole.setPlayConfigDetails (2, 2, 48000.0, length);
    juce::AudioBuffer<float> buffer (2, length);

    for (int i = 0; i < length; ++i)
    {
        buffer.setSample (0, i, (float) (i % 1000) * 0.001f);
        buffer.setSample (1, i, -(float) (i % 777) * 0.001f);
    }

    auto expected = buffer;
    for (int i = 0; i < length; ++i)
    {
        expected.setSample (0, i, expected.getSample (0, i) + 1.0f);
        expected.setSample (1, i, expected.getSample (1, i) + 2.0f);
    }

    juce::MidiBuffer midi;
    whole.processBlock (buffer, midi);

    // Two ProcessPerBuffer calls, but only one recalculation, since nothing changed between the
    // chunks.
    EXPECT_EQ (whole.bufferLengths, (std::vector<int> { juce::AudioProcessorQuorvel::maxProcessingBlock, 75712 }));
    EXPECT_EQ ((int) whole.received.size(), length);
    EXPECT_EQ (whole.preCalculatePairs, (std::vector<long> { 0 }));

    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < length; ++i)
            if (buffer.getSample (channel, i) != expected.getSample (channel, i))
                FAIL() << "channel " << channel << " differs at " << i;
}

TEST (Frame, ParameterChangeFromAnotherThreadIsSeenByTheNextPair)
{
    RecordingProcessor processor;
    processor.setPlayConfigDetails (2, 2, 48000.0, 8);
    processSilence (processor, 2, 8); // registers the frame as listener

    // The change arrives from a second thread, as host automation can.
    std::thread automation ([&] { processor.parameter->setValueNotifyingHost (0.1f); });
    automation.join();

    EXPECT_TRUE (processor.isRecalcPending());
    processSilence (processor, 2, 1);
    // The recalculation falls on pair 8, the first pair of the next block.
    EXPECT_EQ (processor.preCalculatePairs.back(), 8);
    EXPECT_FALSE (processor.isRecalcPending());
}

TEST (Frame, OversamplingRunsTheLoopAtTheHigherRateAndReportsItsLatency)
{
    RecordingProcessor processor;
    processor.setOversamplingFactor (2);
    processor.setPlayConfigDetails (2, 2, 48000.0, 64);

    processSilence (processor, 2, 64);

    // At factor 2, 64 host samples become 128 pairs in the loop.
    EXPECT_EQ (processor.bufferLengths, (std::vector<int> { 128 }));
    EXPECT_EQ (processor.received.size(), 128u);
    EXPECT_GT (processor.getLatencySamples(), 0);
}

TEST (Frame, FactorOneNeverBuildsAnOversampler)
{
    RecordingProcessor processor;
    processor.setPlayConfigDetails (2, 2, 48000.0, 64);
    processSilence (processor, 2, 64);

    // With factor 1 no latency is reported and the loop runs at the host's length.
    EXPECT_EQ (processor.getLatencySamples(), 0);
    EXPECT_EQ (processor.bufferLengths, (std::vector<int> { 64 }));
}

TEST (Frame, FlushesDenormalsDuringTheBlockAndRestoresTheModeEvenWhenAHookThrows)
{
    RecordingProcessor processor;
    processor.setPlayConfigDetails (2, 2, 48000.0, 8);
    const auto before = readFpMode();

    processSilence (processor, 2, 8);
   #if defined(__SSE__) || defined(_M_X64)
    constexpr unsigned int flushToZeroAndDenormalsAreZero = 0x8040;
    EXPECT_EQ (processor.fpStatusInHook & flushToZeroAndDenormalsAreZero, flushToZeroAndDenormalsAreZero);
   #endif
    // The mode in force before the block is restored after it.
    EXPECT_EQ (readFpMode(), before);

    processor.throwFromHook = true;
    // The exception passes out of processBlock, yet the mode is still restored.
    EXPECT_THROW (processSilence (processor, 2, 8), std::runtime_error);
    EXPECT_EQ (readFpMode(), before);
}

// What the host learns from the processor: LV2 hosts are told Mode's value when
// the instance is prepared and after every load, without a gesture; other hosts,
// which read values back themselves, are told nothing. And a new rate reaches the
// coefficients at once.

#include "ProcessingHelpers.h"

#include <gtest/gtest.h>

using namespace testing_helpers;

namespace
{
// Checks what the processor reports to listeners attached with addListener, which is how a host
// hears parameter changes. HostRecorder logs each reported value in order and counts gesture
// begins and ends, so a test can check both the sequence of values and that no gesture was sent.
// createFor sets the wrapper type for exactly one construction, so each processor behaves as if it
// runs in a given kind of host. saved builds a state block from a separate processor whose Mode
// was set. The last test compares a processor whose rate changed with one prepared at the new rate
// from the start.
struct HostRecorder final : juce::AudioProcessorListener
{
    std::vector<float> values;
    int gestures = 0;

    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float newValue) override { values.push_back (newValue); }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++gestures; }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override { ++gestures; }
};

std::unique_ptr<OrvantaAudioProcessor> createFor (juce::AudioProcessor::WrapperType wrapper)
{
    // The wrapper type is picked up when a processor is constructed, so it is set just before and
    // reset to undefined just after; otherwise later processors in the same run would inherit it.
    juce::AudioProcessor::setTypeOfNextNewPlugin (wrapper);
    auto processor = std::make_unique<OrvantaAudioProcessor>();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    return processor;
}

// The block comes from a throwaway processor, so the processor under test receives the value only
// through setStateInformation.
juce::MemoryBlock saved (float modeValue)
{
    OrvantaAudioProcessor source;
    source.getModeParameter().setValueNotifyingHost (modeValue);
    juce::MemoryBlock block;
    source.getStateInformation (block);
    return block;
}
} // namespace

TEST (HostReport, Lv2HostLearnsModeWhenPreparedAndAfterEveryLoad)
{
    auto processor = createFor (juce::AudioProcessor::wrapperType_LV2);
    HostRecorder host;
    processor->addListener (&host);

    // Prepare alone produces exactly one report, the default Medium value.
    processor->setRateAndBufferSizeDetails (48000.0, 512);
    processor->prepareToPlay (48000.0, 512);
    EXPECT_EQ (host.values, (std::vector<float> { mediumValue }));

    const auto powerful = saved (powerfulValue);
    processor->setStateInformation (powerful.getData(), (int) powerful.getSize());
    // A load adds exactly one more report, and that report carries the loaded value.
    ASSERT_EQ (host.values.size(), 2u);
    EXPECT_EQ (host.values.back(), 0.3333f);

    // A refused block leaves the value; the host hears it again, which is harmless.
    processor->setStateInformation ("nonsense", 8);
    EXPECT_EQ (host.values.back(), 0.3333f);

    // None of the reports were wrapped in gesture begin or end calls.
    EXPECT_EQ (host.gestures, 0);
    // host was declared after processor and is destroyed first, so it is detached here while both
    // still exist.
    processor->removeListener (&host);
}

TEST (HostReport, HostsThatReadValuesBackAreNotTold)
{
    // Each non-LV2 wrapper, including undefined (the one a plain construction gets), must receive
    // no report from prepare or load.
    for (auto wrapper : { juce::AudioProcessor::wrapperType_VST3, juce::AudioProcessor::wrapperType_AudioUnit,
                          juce::AudioProcessor::wrapperType_Standalone, juce::AudioProcessor::wrapperType_Undefined })
    {
        // Shows the wrapper's integer value if a check in this pass fails.
        SCOPED_TRACE ((int) wrapper);
        auto processor = createFor (wrapper);
        HostRecorder host;
        processor->addListener (&host);

        processor->prepareToPlay (48000.0, 512);
        const auto powerful = saved (powerfulValue);
        processor->setStateInformation (powerful.getData(), (int) powerful.getSize());

        EXPECT_TRUE (host.values.empty());
        // The load still changes Mode's value even though nothing was reported.
        EXPECT_EQ (processor->getModeParameter().get(), 0.3333f);
        processor->removeListener (&host);
    }
}

TEST (HostReport, NewSampleRateReachesTheCoefficientsBeforeTheNextPair)
{
    OrvantaAudioProcessor processor;
    prepare (processor, mediumValue, 48000.0);
    auto signal = makeSpeechLikeSignal (4096);
    // Processing at 48 kHz first gives the filters state and coefficients from the old rate.
    processInBlocks (processor, signal, 512);

    // What a host does when its rate changes: nothing else moves.
    processor.setRateAndBufferSizeDetails (96000.0, 512);
    processor.prepareToPlay (96000.0, 512);
    StereoSignal pair { { 0.0f }, { 0.0f } };
    // Only one pair is processed after the rate change, so the coefficients must already be
    // updated by that first pair.
    processInBlocks (processor, pair, 1);

    // A reference processor prepared directly at 96 kHz in the same mode supplies the expected
    // coefficients.
    OrvantaAudioProcessor fresh;
    prepare (fresh, mediumValue, 96000.0);
    StereoSignal freshPair { { 0.0f }, { 0.0f } };
    processInBlocks (fresh, freshPair, 1);

    // The five high-pass coefficients and the low peak's b0 must be exactly equal, not merely
    // close.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (processor.getHighPassCoefficients().coefficients[i], fresh.getHighPassCoefficients().coefficients[i]) << i;

    EXPECT_EQ (processor.getLowPeak().b0, fresh.getLowPeak().b0);
}

#pragma once

#include "quorvel/AudioParameterFloatQuorvel.h"
#include "quorvel/AudioProcessorQuorvel.h"
#include "HighPassFilter.h"
#include "VoiceChain.h"

#include <memory>

/** Orvanta: one stepped control, Mode, drives a fixed voice chain (high-pass,
    expander, stereo mix, two peaking filters, leveler, sine saturator). */
class OrvantaAudioProcessor final : public juce::AudioProcessorQuorvel
{
public:
    /** Choice indices of the named modes; indices 4 to 9 have no name. */
    enum ModeIndex
    {
        bypassMode = 0,
        gentleMode = 1,
        mediumMode = 2,
        powerfulMode = 3
    };

    OrvantaAudioProcessor();
    ~OrvantaAudioProcessor() override;

    const juce::String getName() const override;
    void releaseResources() override;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    void PreCalculate() override;
    StereoSample ProcessPerSample (StereoSample in) override;

    //==============================================================================
    /** The Mode parameter; it lives as long as the processor. */
    juce::AudioParameterFloatQuorvel& getModeParameter() const noexcept { return *modeParameter; }

    /** Read-only views of the chain's state, for diagnostics and tests. */
    int getModeIndex() const noexcept { return modeIndex; }
    const orvanta::GainRider& getExpander() const noexcept { return *expander; }
    const orvanta::GainRider& getLeveler() const noexcept { return *leveler; }
    const orvanta::StereoBiquad& getHighPeak() const noexcept { return *highPeak; }
    const orvanta::StereoBiquad& getLowPeak() const noexcept { return *lowPeak; }
    const juce::IIRCoefficients& getHighPassCoefficients() const noexcept { return highPassCoefficients; }
    double getLastSampleRate() const noexcept { return lastSampleRate; }

private:
    juce::AudioParameterFloatQuorvel* modeParameter = nullptr;
    int modeIndex = mediumMode;
    std::unique_ptr<orvanta::StereoBiquad> highPeak;
    std::unique_ptr<orvanta::StereoBiquad> lowPeak;
    std::unique_ptr<orvanta::GainRider> leveler;
    std::unique_ptr<orvanta::GainRider> expander;
    orvanta::HighPassFilter highPassLeft;
    orvanta::HighPassFilter highPassRight;

    // Written by PreCalculate() beside the records, so the per-sample path does no
    // division by a0 and tests can see what the high-pass filters were given.
    orvanta::NormalisedBiquad highPeakGains {};
    orvanta::NormalisedBiquad lowPeakGains {};
    juce::IIRCoefficients highPassCoefficients;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvantaAudioProcessor)
};

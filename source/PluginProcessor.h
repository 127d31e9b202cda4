#pragma once

#include "quorvel/AudioParameterFloatQuorvel.h"
#include "quorvel/AudioProcessorQuorvel.h"
#include "Chain.h"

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

protected:
    void runSampleLoop (float* left, float* right, int numSamples) override;

public:

    //==============================================================================
    /** The Mode parameter; it lives as long as the processor. */
    juce::AudioParameterFloatQuorvel& getModeParameter() const noexcept { return *modeParameter; }

    /** Read-only views of the chain's state, for diagnostics and tests. */
    int getModeIndex() const noexcept { return chain.getModeIndex(); }
    const orvanta::GainRider& getExpander() const noexcept { return chain.getExpander(); }
    const orvanta::GainRider& getLeveler() const noexcept { return chain.getLeveler(); }
    const orvanta::StereoBiquad& getHighPeak() const noexcept { return chain.getHighPeak(); }
    const orvanta::StereoBiquad& getLowPeak() const noexcept { return chain.getLowPeak(); }
    const orvanta::HighPassCoefficients& getHighPassCoefficients() const noexcept { return chain.getHighPassCoefficients(); }
    double getLastSampleRate() const noexcept { return lastSampleRate; }

private:
    /** Notices a change of Mode, pair by pair, and asks for a recalculation. */
    void seeModeChange() noexcept;

    juce::AudioParameterFloatQuorvel* modeParameter = nullptr;
    // The sound itself, plain C++ shared with the WebAssembly build.
    orvanta::Chain chain;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvantaAudioProcessor)
};

#pragma once

#include "HostedEffect.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

/** The built VST3 in JUCE's own VST3 hosting classes: created and prepared on the
    message thread, processed on whichever thread calls process(), Mode automated
    through the hosted parameter (which JUCE hands to the plug-in at the start of
    the next block, from any thread). */
class Vst3Effect final : public HostedEffect
{
public:
    /** Throws std::runtime_error when the bundle has no usable stereo plug-in. */
    Vst3Effect (double sampleRate, int maxBlockSize);
    ~Vst3Effect() override;

    Vst3Effect (const Vst3Effect&) = delete;
    Vst3Effect& operator= (const Vst3Effect&) = delete;

    void process (float* left, float* right, int numFrames) override;
    void automateMode (float value) override;
    std::optional<float> hostSeenMode() override;
    std::vector<char> saveState() override;
    void restoreState (const std::vector<char>& state) override;

    /** Runs the message loop for a moment: JUCE's VST3 host passes parameter
        changes to the plug-in's controller there. */
    void idle() override;

    /** Prepares the running instance again, as a host does when its audio settings
        change; the plug-in keeps its parameters and carries on. */
    void reprepare (double sampleRate, int maxBlockSize);

    juce::AudioPluginInstance& plugin() noexcept { return *instance; }

private:
    std::unique_ptr<juce::AudioPluginInstance> instance;
    juce::AudioProcessorParameter* mode = nullptr;
    juce::MidiBuffer midi;
};

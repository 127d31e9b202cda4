#pragma once

#include "StereoAudio.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

/** One instance of a stereo effect from a VST3 bundle, hosted through JUCE's own
    VST3 hosting classes. Create and use it on the message thread. */
class Vst3Instance
{
public:
    /** Loads the bundle's plug-in; throws std::runtime_error when the bundle has no
        usable plug-in or it is not stereo in, stereo out. */
    Vst3Instance (const juce::String& bundlePath, double sampleRate, int blockSize);
    ~Vst3Instance();

    Vst3Instance (const Vst3Instance&) = delete;
    Vst3Instance& operator= (const Vst3Instance&) = delete;

    juce::AudioPluginInstance& plugin() noexcept { return *instance; }

    /** The hosted parameter with this name; throws std::runtime_error if there is none. */
    juce::HostedAudioProcessorParameter& parameterNamed (const juce::String& name);

    /** Prepares the plug-in on first use, then runs the recording through in blocks
        of the block length. */
    StereoAudio process (const StereoAudio& input);

    juce::MemoryBlock saveState();
    void restoreState (const juce::MemoryBlock& state);

private:
    const double sampleRate;
    const int blockSize;
    std::unique_ptr<juce::AudioPluginInstance> instance;
    bool prepared = false;
};

#include "Vst3Instance.h"

#include <algorithm>
#include <stdexcept>

Vst3Instance::Vst3Instance (const juce::String& bundlePath, double rate, int hostBlockSize)
    : sampleRate (rate),
      blockSize (hostBlockSize)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, bundlePath);

    if (types.size() != 1)
        throw std::runtime_error (bundlePath.toStdString() + " holds " + std::to_string (types.size())
                                  + " VST3 plug-ins, expected exactly one");

    juce::String error;
    instance = format.createInstanceFromDescription (*types[0], sampleRate, blockSize, error);

    if (instance == nullptr)
        throw std::runtime_error ("cannot create " + types[0]->name.toStdString() + ": " + error.toStdString());

    if (instance->getTotalNumInputChannels() != 2 || instance->getTotalNumOutputChannels() != 2)
        throw std::runtime_error (types[0]->name.toStdString() + " is not stereo in, stereo out");
}

Vst3Instance::~Vst3Instance()
{
    if (prepared)
        instance->releaseResources();
}

juce::HostedAudioProcessorParameter& Vst3Instance::parameterNamed (const juce::String& name)
{
    for (auto* parameter : instance->getParameters())
        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameter); hosted != nullptr && hosted->getName (1024) == name)
            return *hosted;

    throw std::runtime_error ("the plug-in has no parameter named " + name.toStdString());
}

StereoAudio Vst3Instance::process (const StereoAudio& input)
{
    if (! prepared)
    {
        instance->prepareToPlay (sampleRate, blockSize);
        prepared = true;
    }

    StereoAudio output;
    output.sampleRate = input.sampleRate;
    output.resize (input.numFrames());

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;

    for (std::size_t start = 0; start < input.numFrames(); start += (std::size_t) blockSize)
    {
        const auto frames = (int) std::min ((std::size_t) blockSize, input.numFrames() - start);
        buffer.setSize (2, frames, false, false, true);
        buffer.copyFrom (0, 0, input.left.data() + start, frames);
        buffer.copyFrom (1, 0, input.right.data() + start, frames);
        midi.clear();

        instance->processBlock (buffer, midi);

        std::copy_n (buffer.getReadPointer (0), frames, output.left.data() + start);
        std::copy_n (buffer.getReadPointer (1), frames, output.right.data() + start);
    }

    return output;
}

juce::MemoryBlock Vst3Instance::saveState()
{
    juce::MemoryBlock state;
    instance->getStateInformation (state);

    if (state.isEmpty())
        throw std::runtime_error ("the plug-in saved an empty state");

    return state;
}

void Vst3Instance::restoreState (const juce::MemoryBlock& state)
{
    instance->setStateInformation (state.getData(), (int) state.getSize());
}

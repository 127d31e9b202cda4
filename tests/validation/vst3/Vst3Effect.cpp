#include "Vst3Effect.h"

#include <stdexcept>

namespace
{
/** The bundle's one plug-in, found once: every instance is created from it. */
const juce::PluginDescription& bundledPlugin (juce::VST3PluginFormat& format)
{
    static const auto description = [&format]
    {
        juce::OwnedArray<juce::PluginDescription> types;
        format.findAllTypesForFile (types, ORVANTA_VST3_BUNDLE);

        if (types.size() != 1)
            throw std::runtime_error (std::string (ORVANTA_VST3_BUNDLE) + " holds " + std::to_string (types.size())
                                      + " VST3 plug-ins, expected exactly one");

        return *types[0];
    }();

    return description;
}
} // namespace

Vst3Effect::Vst3Effect (double sampleRate, int maxBlockSize)
{
    juce::VST3PluginFormat format;
    const auto& description = bundledPlugin (format);

    juce::String error;
    instance = format.createInstanceFromDescription (description, sampleRate, maxBlockSize, error);

    if (instance == nullptr)
        throw std::runtime_error ("cannot create " + description.name.toStdString() + ": " + error.toStdString());

    if (instance->getTotalNumInputChannels() != 2 || instance->getTotalNumOutputChannels() != 2)
        throw std::runtime_error (description.name.toStdString() + " is not stereo in, stereo out");

    for (auto* parameter : instance->getParameters())
        if (parameter->getName (1024) == "Mode")
            mode = parameter;

    if (mode == nullptr)
        throw std::runtime_error (description.name.toStdString() + " has no parameter named Mode");

    // The host tells the plug-in its largest block before the first one.
    instance->prepareToPlay (sampleRate, maxBlockSize);
    midi.ensureSize (256);
}

Vst3Effect::~Vst3Effect()
{
    instance->releaseResources();
}

void Vst3Effect::reprepare (double sampleRate, int maxBlockSize)
{
    instance->releaseResources();
    instance->prepareToPlay (sampleRate, maxBlockSize);
}

void Vst3Effect::process (float* left, float* right, int numFrames)
{
    float* const channels[] = { left, right };
    juce::AudioBuffer<float> buffer (channels, 2, numFrames);
    midi.clear();
    instance->processBlock (buffer, midi);
}

void Vst3Effect::automateMode (float value)
{
    mode->setValueNotifyingHost (value);
}

std::optional<float> Vst3Effect::hostSeenMode()
{
    return mode->getValue();
}

std::vector<char> Vst3Effect::saveState()
{
    juce::MemoryBlock state;
    instance->getStateInformation (state);
    const auto* bytes = static_cast<const char*> (state.getData());
    return { bytes, bytes + state.getSize() };
}

void Vst3Effect::restoreState (const std::vector<char>& state)
{
    instance->setStateInformation (state.data(), (int) state.size());
}

void Vst3Effect::idle()
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
}

#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace quorvel
{
/** Calls `function` for each parameter that has an ID, in list order. Others
    (plain AudioProcessorParameters) are neither listened to nor saved. */
template <typename Function>
void forEachParameterWithID (const juce::Array<juce::AudioProcessorParameter*>& parameters, Function&& function)
{
    for (auto* parameter : parameters)
        if (auto* withID = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter))
            function (*withID);
}
} // namespace quorvel

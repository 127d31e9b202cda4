#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <mutex>
#include <string>

/** Listens to a parameter and writes what it hears as a string: 'b' for a begun
    gesture, 'e' for an ended one, 'v' for a value change. Thread-safe. */
class ParameterRecorder : public juce::AudioProcessorParameter::Listener
{
public:
    explicit ParameterRecorder (juce::AudioProcessorParameter& parameterToWatch);
    ~ParameterRecorder() override;

    void parameterValueChanged (int, float) override;
    void parameterGestureChanged (int, bool gestureIsStarting) override;

    std::string events() const;
    void clear();

private:
    juce::AudioProcessorParameter& parameter;
    mutable std::mutex mutex;
    std::string log;
};

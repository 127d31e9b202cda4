/*
 * Records every value change and gesture edge of one parameter for its whole lifetime as a string.
 * A mutex guards the log, since the parameter may call back from any thread.
 */
#include "ParameterRecorder.h"

ParameterRecorder::ParameterRecorder (juce::AudioProcessorParameter& parameterToWatch)
    : parameter (parameterToWatch)
{
    parameter.addListener (this);
}

// Removing the listener here stops the parameter from calling back into a destroyed recorder.
ParameterRecorder::~ParameterRecorder() { parameter.removeListener (this); }

void ParameterRecorder::parameterValueChanged (int, float)
{
    const std::lock_guard<std::mutex> lock (mutex);
    log += 'v';
}

void ParameterRecorder::parameterGestureChanged (int, bool gestureIsStarting)
{
    const std::lock_guard<std::mutex> lock (mutex);
    log += gestureIsStarting ? 'b' : 'e';
}

std::string ParameterRecorder::events() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return log;
}

void ParameterRecorder::clear()
{
    const std::lock_guard<std::mutex> lock (mutex);
    log.clear();
}

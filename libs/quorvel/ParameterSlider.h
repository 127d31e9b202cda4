#pragma once

#include "quorvel/AudioParameterFloatQuorvel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>

/** Registered with a knob's parameter; notes that the value changed. */
class ValueChangeListener : public juce::AudioProcessorParameter::Listener
{
public:
    ~ValueChangeListener() override;

    /** Raises `changed`; called on whichever thread changed the parameter. */
    void parameterValueChanged (int parameterIndex, float newValue) override;
    void parameterGestureChanged (int parameterIndex, bool gestureIsStarting) override;

    /** True whenever the bound parameter's value has changed. Atomic because any
        thread that sets the parameter (host, audio, message) writes it. */
    std::atomic<bool> changed { true };
};

/** A rotary knob bound to one AudioParameterFloatQuorvel: range and step from the
    parameter, the parameter's own text in a read-only box below, a host change
    gesture around every drag, and a double-click (or Control-click) back to the
    parameter's default. The knob never writes the parameter itself: its owner
    listens to it and passes each movement on to the host. */
class ParameterSlider : public juce::Slider
{
public:
    ParameterSlider();
    ~ParameterSlider() override;

    /** Binds the knob to `p`, which must outlive it. Call once, on the message
        thread. A null parameter leaves the knob unbound. */
    void Assign (juce::AudioParameterFloatQuorvel* p, juce::Slider::SliderStyle style);

    void resized() override;

    /** Shows the parameter's value (from the host, a load or automation) without
        notifying anyone. A choice without a name, which only a host can set, is
        beyond the knob's last position: the knob then shows no pointer and its box
        `textBeyondChoices`, so it never names a setting that is not in force. */
    void ShowValue (float value);

    /** True while the knob shows a value beyond its named choices. */
    bool isBeyondChoices() const noexcept { return beyondChoices; }

    /** What the box says beyond the named choices; empty for the parameter's own text. */
    juce::String textBeyondChoices;

    /** The bound parameter, or null before Assign. */
    juce::AudioParameterFloatQuorvel* getParameter() const noexcept { return parameter; }

    /** The listener registered with the bound parameter. */
    ValueChangeListener& getValueListener() noexcept { return valueListener; }

    /** Drag distance for the full range, and with Alt held as the drag starts. */
    static constexpr int dragPixels = 250;
    static constexpr int fineDragPixels = 2500;

private:
    void valueChanged() override;

    juce::AudioParameterFloatQuorvel* parameter = nullptr;
    bool beyondChoices = false;
    float shownValue = 0.0f;
    ValueChangeListener valueListener;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParameterSlider)
};

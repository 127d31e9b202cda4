#include "quorvel/ParameterSlider.h"

#include <cmath>

ValueChangeListener::~ValueChangeListener() = default;

void ValueChangeListener::parameterValueChanged (int, float)
{
    changed.store (true, std::memory_order_relaxed);
}

void ValueChangeListener::parameterGestureChanged (int, bool) {}

//==============================================================================
ParameterSlider::ParameterSlider()
{
    setSliderStyle (juce::Slider::RotaryVerticalDrag);
}

ParameterSlider::~ParameterSlider()
{
    // First of all, so the parameter never calls into a knob being destroyed.
    if (parameter != nullptr)
        parameter->removeListener (&valueListener);
}

void ParameterSlider::resized()
{
    juce::Slider::resized();
}

namespace
{
struct KnobRange
{
    double maximum;
    double interval;
};

KnobRange knobRangeFor (const juce::AudioParameterFloatQuorvel& p)
{
    const int steps = p.numSteps;
    // More names than steps would put the knob's end beyond the parameter's 1.
    const int names = juce::jmin ((int) p.choiceNames.size(), steps);

    // A list of named choices: the knob stops at the last named position, on the
    // parameter's grid of `steps` equally spaced values.
    if (p.displayKind == juce::AudioParameterFloatQuorvel::namedChoicesKind && names >= 2 && steps >= 2)
    {
        const double maximum = (double) (names - 1) / (double) (steps - 1);
        return { maximum, maximum / (double) (names - 1) };
    }

    return { 1.0, steps >= 2 ? 1.0 / (double) (steps - 1) : 0.0 };
}
} // namespace

void ParameterSlider::Assign (juce::AudioParameterFloatQuorvel* p, juce::Slider::SliderStyle style)
{
    if (p == nullptr || parameter != nullptr)
        return;

    parameter = p;
    setSliderStyle (style);

    textFromValueFunction = [this, p] (double value)
    {
        if (beyondChoices)
            return textBeyondChoices.isNotEmpty() ? textBeyondChoices
                                                  : juce::String::fromUTF8 (p->GetValueAsText (shownValue).c_str());

        return juce::String::fromUTF8 (p->GetValueAsText ((float) value).c_str());
    };

    const auto range = knobRangeFor (*p);
    setRange (0.0, range.maximum, range.interval);

    setTextBoxStyle (juce::Slider::TextBoxBelow, true, 100, 20);
    setColour (juce::Slider::textBoxOutlineColourId, juce::Colour (0x00000000));
    setColour (juce::Slider::textBoxTextColourId, juce::Colour (0xff909090));

    // With velocity mode off and no key to switch it on, every drag is absolute.
    setVelocityBasedMode (false);
    setVelocityModeParameters (0.05, 1, 0.1, false, juce::ModifierKeys::ctrlAltCommandModifiers);

    onDragStart = [this, p]
    {
        beyondChoices = false;
        p->beginChangeGesture();
        // Chosen once per drag: pressing or releasing Alt later changes nothing.
        setMouseDragSensitivity (juce::ModifierKeys::currentModifiers.isAltDown() ? fineDragPixels : dragPixels);
    };

    onDragEnd = [p] { p->endChangeGesture(); };

    // The slider wraps this jump in onDragStart/onDragEnd: one gesture for the host.
    setDoubleClickReturnValue (true, (double) p->defaultValue, juce::ModifierKeys::ctrlModifier);

    p->addListener (&valueListener);
}

void ParameterSlider::ShowValue (float value)
{
    // A value that is not a number shows as the bottom of the knob.
    if (! std::isfinite (value))
        value = 0.0f;

    const int names = parameter != nullptr ? (int) parameter->choiceNames.size() : 0;
    const bool beyond = parameter != nullptr
                        && parameter->displayKind == juce::AudioParameterFloatQuorvel::namedChoicesKind
                        && names >= 2 && parameter->GetChoiceIndex (value) >= names;

    const bool changedState = beyond != beyondChoices || (beyond && value != shownValue);
    beyondChoices = beyond;
    shownValue = value;

    setValue ((double) value, juce::dontSendNotification);

    // setValue redraws only when the position moves.
    if (changedState)
    {
        updateText();
        repaint();
    }
}

void ParameterSlider::valueChanged()
{
    // The user moved the knob: it is back on its named choices.
    if (beyondChoices)
    {
        beyondChoices = false;
        updateText();
    }
}

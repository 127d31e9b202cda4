// Binding a knob to a parameter: range, value box, drag and click settings.

#include "quorvel/ParameterSlider.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Every parameter spans 0 to 1, so a case's maximum and interval are proportions of that range.
std::unique_ptr<juce::AudioParameterFloatQuorvel> makeParameter (int kind, std::vector<std::string> names, int steps)
{
    return std::make_unique<juce::AudioParameterFloatQuorvel> ("p", "P", 0.0f, 1.0f, kind, std::move (names), steps);
}

const std::vector<std::string> modeNames { "bypass", "Gentle", "Medium", "Powerful" };
} // namespace

TEST (ParameterSliderTest, RangeComesFromTheParameter)
{
    struct Case
    {
        const char* name;
        int kind;
        std::vector<std::string> names;
        int steps;
        double maximum, interval;
    };

    const Case cases[] = {
        { "named choices stop at the last name", 10, modeNames, 10, 1.0 / 3.0, 1.0 / 9.0 },
        { "two names on three steps", 10, { "off", "on" }, 3, 0.5, 0.5 },
        { "stepped, not named", 1, {}, 5, 1.0, 0.25 },
        { "two steps", 0, {}, 2, 1.0, 1.0 },
        { "one step is continuous", 1, {}, 1, 1.0, 0.0 },
        { "no steps is continuous", 1, {}, 0, 1.0, 0.0 },
        // Not a usable list of choices: treated as plain steps, never beyond 1.
        { "a single name", 10, { "only" }, 10, 1.0, 1.0 / 9.0 },
        { "more names than steps", 10, { "a", "b", "c", "d", "e" }, 3, 1.0, 0.5 },
        { "names but no steps", 10, modeNames, 0, 1.0, 0.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto parameter = makeParameter (c.kind, c.names, c.steps);
        ParameterSlider knob;
        knob.Assign (parameter.get(), juce::Slider::RotaryVerticalDrag);

        EXPECT_EQ (knob.getMinimum(), 0.0);
        EXPECT_NEAR (knob.getMaximum(), c.maximum, 1e-12);
        EXPECT_NEAR (knob.getInterval(), c.interval, 1e-12);
    }
}

TEST (ParameterSliderTest, AssignSetsUpBoxDragsAndClicks)
{
    auto parameter = makeParameter (10, modeNames, 10);
    // Set before Assign, so the knob can take the double-click return value from the parameter's
    // default.
    parameter->defaultValue = 2.0f / 9.0f;

    ParameterSlider knob;
    EXPECT_EQ (knob.getSliderStyle(), juce::Slider::RotaryVerticalDrag);
    EXPECT_EQ (knob.getParameter(), nullptr);

    knob.Assign (parameter.get(), juce::Slider::RotaryHorizontalDrag);
    EXPECT_EQ (knob.getParameter(), parameter.get());
    EXPECT_EQ (knob.getSliderStyle(), juce::Slider::RotaryHorizontalDrag);

    EXPECT_EQ (knob.getTextBoxPosition(), juce::Slider::TextBoxBelow);
    EXPECT_FALSE (knob.isTextBoxEditable());
    EXPECT_EQ (knob.getTextBoxWidth(), 100);
    EXPECT_EQ (knob.getTextBoxHeight(), 20);
    EXPECT_EQ (knob.findColour (juce::Slider::textBoxTextColourId), juce::Colour (0xff909090));
    EXPECT_EQ (knob.findColour (juce::Slider::textBoxOutlineColourId), juce::Colour (0x00000000));

    EXPECT_FALSE (knob.getVelocityBasedMode());
    EXPECT_DOUBLE_EQ (knob.getVelocitySensitivity(), 0.05);
    EXPECT_EQ (knob.getVelocityThreshold(), 1);
    EXPECT_DOUBLE_EQ (knob.getVelocityOffset(), 0.1);
    EXPECT_FALSE (knob.getVelocityModeIsSwappable());

    EXPECT_TRUE (knob.isDoubleClickReturnEnabled());
    // The float default is widened to double, so it is compared exactly instead of with a
    // tolerance.
    EXPECT_EQ (knob.getDoubleClickReturnValue(), (double) (2.0f / 9.0f));
    // These angles run from about 7 o'clock clockwise to about 5 o'clock, a sweep of 1.6π.
    EXPECT_EQ (knob.getRotaryParameters().startAngleRadians, 1.2f * juce::MathConstants<float>::pi);
    EXPECT_EQ (knob.getRotaryParameters().endAngleRadians, 2.8f * juce::MathConstants<float>::pi);
    EXPECT_TRUE (knob.getRotaryParameters().stopAtEnd);

    // The knob shows exactly the parameter's own text, unnamed values included.
    for (const double value : { 0.0, 1.0 / 9.0, 2.0 / 9.0, 1.0 / 3.0, 0.5 })
        EXPECT_EQ (knob.getTextFromValue (value).toStdString(), parameter->GetValueAsText ((float) value)) << value;
}

TEST (ParameterSliderTest, ListenerHearsEveryChangeWhileBound)
{
    auto parameter = makeParameter (10, modeNames, 10);

    {
        ParameterSlider knob;
        knob.Assign (parameter.get(), juce::Slider::RotaryVerticalDrag);
        auto& listener = knob.getValueListener();
        EXPECT_TRUE (listener.changed.load()); // starts raised

        // Lowered by hand, so the next check can only pass if the host-side change raises the flag
        // again.
        listener.changed = false;
        parameter->setValueNotifyingHost (1.0f / 9.0f);
        EXPECT_TRUE (listener.changed.load());

        // A second binding is refused: the first parameter keeps its one listener.
        auto other = makeParameter (10, modeNames, 10);
        // The other parameter is destroyed when this scope ends, so a knob bound to it would leave
        // a listener on a dead parameter.
        knob.Assign (other.get(), juce::Slider::RotaryVerticalDrag);
        EXPECT_EQ (knob.getParameter(), parameter.get());
    }

    // An unbound knob has nothing to remove when it goes.
    ParameterSlider unbound;
    // Binding to null must leave the knob unbound, so its destructor has nothing to detach.
    unbound.Assign (nullptr, juce::Slider::RotaryVerticalDrag);
    EXPECT_EQ (unbound.getParameter(), nullptr);
}

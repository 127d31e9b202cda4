/*
 * Gives each editor test a new window over the fixture's processor, destroyed after the test, with
 * helpers that find the knob's value box, set Mode from the host side, capture the window as an
 * image and turn a place on the knob's travel into a pixel.
 */
#include "EditorFixture.h"

#include <cmath>
#include <stdexcept>

void EditorFixture::SetUp()
{
    editor = std::make_unique<OrvantaAudioProcessorEditor> (processor);
}

void EditorFixture::TearDown()
{
    editor.reset();
}

juce::Label& EditorFixture::valueBox()
{
    // The first Label among the knob's children is taken as its value box.
    for (auto* child : knob().getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            return *label;

    throw std::runtime_error ("the knob has no value box");
}

void EditorFixture::setFromHost (float value)
{
    static_cast<juce::AudioProcessorParameter&> (mode()).setValue (value);
}

juce::Image EditorFixture::snapshot()
{
    return editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
}

juce::Point<int> EditorFixture::pointOnKnob (double proportion, double fractionOfRadius)
{
    // The slider's own layout: the knob is drawn in the area above the value box.
    const auto layout = knob().getLookAndFeel().getSliderLayout (knob());
    const auto area = layout.sliderBounds.toDouble() + knob().getPosition().toDouble();

    // Radius is 0.4 of the smaller side and the centre sits 6 px below the middle: an area 100 by
    // 80 gives radius 32.
    const double radius = std::min (0.4 * area.getWidth(), 0.4 * area.getHeight());
    const double centreX = area.getX() + 0.5 * area.getWidth();
    const double centreY = area.getY() + 0.5 * area.getHeight() + 6.0;

    const auto params = knob().getRotaryParameters();
    // Angles turn clockwise from straight up, so proportion 0 lands at the start angle and 1 at
    // the end.
    const double angle = params.startAngleRadians + proportion * (params.endAngleRadians - params.startAngleRadians);
    const double distance = fractionOfRadius * radius;

    return { (int) std::floor (centreX + distance * std::sin (angle)),
             (int) std::floor (centreY - distance * std::cos (angle)) };
}

int brightness (juce::Colour c)
{
    // The largest of red, green and blue; alpha is ignored.
    return std::max ({ (int) c.getRed(), (int) c.getGreen(), (int) c.getBlue() });
}

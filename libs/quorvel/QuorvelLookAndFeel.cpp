#include "quorvel/QuorvelLookAndFeel.h"

#include "quorvel/ParameterSlider.h"

#include "platform/HelveticaTypeface.h"

#include <algorithm>
#include <cmath>

namespace
{
juce::Font plainFont (float height)
{
#if JUCE_MAJOR_VERSION >= 8
    return juce::Font (juce::FontOptions (height));
#else
    return juce::Font (height);
#endif
}

void fillWithShadow (juce::Graphics& g, const juce::Path& path, juce::Colour shadow, int blur, int dy,
                     juce::Colour fill)
{
    juce::DropShadow (shadow, blur, { 0, dy }).drawForPath (g, path);
    g.setColour (fill);
    g.fillPath (path);
}
} // namespace

QuorvelLookAndFeel::QuorvelLookAndFeel()
{
    setColour (juce::Slider::textBoxTextColourId, juce::Colour (0xffa0a0a0));

    // Faces are looked up through the framework's default look-and-feel, not
    // this one, so that is where the name goes. Where the system has no face of
    // that name the platform layer supplies a stand-in, or no text would show.
    auto& defaultLookAndFeel = juce::LookAndFeel::getDefaultLookAndFeel();
    defaultLookAndFeel.setDefaultSansSerifTypefaceName (sansSerifTypefaceName);

    if (auto replacement = quorvel::platform::helveticaReplacement())
        defaultLookAndFeel.setDefaultSansSerifTypeface (replacement);
}

QuorvelLookAndFeel::~QuorvelLookAndFeel() = default;

//==============================================================================
void QuorvelLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                               bool, bool shouldDrawButtonAsDown)
{
    const int width = button.getWidth();
    const int height = button.getHeight();
    const int sx = std::min (width, 2);
    const int sy = std::min (height, 2);

    // A hard shadow two pixels right and down; the face sinks one pixel into it
    // while pressed.
    g.setColour (juce::Colours::black);
    g.fillRect (sx, sy, width - sx, height - sy);

    const int shift = shouldDrawButtonAsDown ? 1 : 2;
    g.setColour (juce::Colour (button.getToggleState() ? 0xff606060 : 0xff484848));
    g.fillRect (sx - shift, sy - shift, width - sx, height - sy);
}

juce::Font QuorvelLookAndFeel::getTextButtonFont (juce::TextButton&, int)
{
    return plainFont (fontSize);
}

void QuorvelLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool,
                                         bool shouldDrawButtonAsDown)
{
    const int width = button.getWidth();
    const int height = button.getHeight();

    auto font = getTextButtonFont (button, height);
    font = font.withHeight (font.getHeight() - 3.0f);
    g.setFont (font);
    g.setColour (button.getToggleState() ? juce::Colours::white : juce::Colour (0xffb0b0b0));

    const int corner = std::min (width, height) / 2;
    const int fontHeight = juce::roundToInt (font.getHeight() * 0.6f);
    const int leftIndent = std::min (fontHeight, 2 + corner / (button.isConnectedOnLeft() ? 4 : 2));
    const int rightIndent = std::min (fontHeight, 2 + corner / (button.isConnectedOnRight() ? 4 : 2));
    const int textWidth = width - leftIndent - rightIndent;

    if (textWidth <= 0)
        return;

    const int yIndent = std::min (4, juce::roundToInt ((float) height * 0.3f));
    const int pressedShift = shouldDrawButtonAsDown ? 2 : 0;

    g.drawFittedText (button.getButtonText(),
                      leftIndent + 1 + pressedShift,
                      yIndent + 1 + pressedShift,
                      textWidth,
                      height - 2 * yIndent - 4,
                      juce::Justification::centred,
                      2);
}

juce::Font QuorvelLookAndFeel::getLabelFont (juce::Label& label)
{
    return label.getFont().withHeight (fontSize * 0.8f);
}

//==============================================================================
void QuorvelLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                           float sliderPos, float startAngle, float endAngle, juce::Slider& slider)
{
    // A value that is not a number would put the pointer nowhere.
    if (! std::isfinite (sliderPos))
        sliderPos = 0.0f;

    const double radius = std::min (0.4 * width, 0.4 * height);
    const double unit = 0.04 * radius;
    const double centreX = x + 0.5 * width;
    const double centreY = y + 0.5 * height + 6.0; // the knob sits a little low, under its caption
    const double markLength = (float) (0.1 * radius);
    const float valueAngle = startAngle + sliderPos * (endAngle - startAngle);

    AddSteps (g, slider, startAngle, endAngle, radius, unit, centreX, centreY, markLength, true);
    AddSteps (g, slider, startAngle, endAngle, radius, unit, centreX, centreY, markLength, false);

    // Thin ring just outside the marks, its shadow cast upwards.
    juce::Path ring;
    ring.addEllipse ((float) (centreX - 1.02 * radius), (float) (centreY - 1.02 * radius),
                     (float) (2.04 * radius), (float) (2.04 * radius));
    g.setColour (juce::Colours::black);
    g.strokePath (ring, juce::PathStrokeType ((float) (0.5 * unit), juce::PathStrokeType::mitered,
                                              juce::PathStrokeType::butt));
    juce::DropShadow (juce::Colour (0x50000000), std::max (1, (int) (0.5 * unit)), { 0, -(int) unit })
        .drawForPath (g, ring);

    // The disc: its shadow below, a light rim on top and a dark one underneath
    // (two fills one pixel up and down), then the shaded face.
    const auto discLeft = (float) (centreX - 0.8 * radius);
    const auto discTop = centreY - 0.8 * radius;
    const auto discSize = (float) (1.6 * radius);

    juce::Path disc;
    disc.addEllipse (discLeft, (float) discTop, discSize, discSize);
    juce::DropShadow (juce::Colours::black, std::max (1, (int) unit), { 0, (int) unit }).drawForPath (g, disc);

    g.setColour (juce::Colours::white);
    g.fillEllipse (discLeft, (float) (discTop - 1.0), discSize, discSize);
    g.setColour (juce::Colours::black);
    g.fillEllipse (discLeft, (float) (discTop + 1.0), discSize, discSize);

    g.setGradientFill (juce::ColourGradient (juce::Colour (0xffa0a0a0), (float) centreX, (float) (centreY - 0.6 * radius),
                                             juce::Colour (0xff707070), (float) centreX, (float) (centreY + radius + 0.1),
                                             true));
    g.fillEllipse (discLeft, (float) discTop, discSize, discSize);

    // Beyond its named choices the knob points at none of them.
    if (auto* bound = dynamic_cast<ParameterSlider*> (&slider); bound != nullptr && bound->isBeyondChoices())
        return;

    // The pointer, drawn pointing up and turned to the value.
    juce::Path pointer;
    pointer.addRectangle ((float) (-1.5 * unit), (float) (2.0 * unit - 0.8 * radius),
                          (float) (3.0 * unit), (float) (0.4 * radius));
    pointer.applyTransform (juce::AffineTransform::rotation (valueAngle)
                                .translated ((float) centreX, (float) centreY));
    fillWithShadow (g, pointer, juce::Colours::black, std::max (1, (int) (0.5 * unit)), (int) unit,
                    juce::Colour (0xfff0f0f0));
}

void QuorvelLookAndFeel::AddSteps (juce::Graphics& g, juce::Slider& slider, float startAngle, float endAngle,
                                   double radius, double unit, double centreX, double centreY, double markLength,
                                   bool firstPass)
{
    const float fraction = (float) (slider.getInterval() / (slider.getMaximum() - slider.getMinimum()));

    // Too fine or too coarse to mark step by step (or continuous): tenths instead.
    // An empty range gives a step that is not a number, and only the first mark.
    const float step = (fraction < 0.019f || fraction > 0.79f) ? 0.1f : fraction;

    const auto width = (float) (unit * (double) (firstPass ? 0.707f : 0.4f));
    const auto top = -(float) (radius - unit);

    // Just anticlockwise of the radial line, between the disc and the ring.
    juce::Path mark;
    mark.addRectangle (-width, top, width, (float) markLength);

    const int glowBlur = std::max (1, (int) (unit * (double) 0.1f));
    const int glowOffset = (int) (0.25 * unit);

    // Accumulated in single precision: a step of 0.1 ends just above 1, still marked.
    for (float position = 0.0f; position <= 1.01f; position += step)
    {
        const float angle = position * (endAngle - startAngle) + startAngle;
        juce::Path shape (mark);
        shape.applyTransform (juce::AffineTransform::rotation (angle).translated ((float) centreX, (float) centreY));

        if (firstPass)
            fillWithShadow (g, shape, juce::Colour (0x40ffffff), glowBlur, glowOffset, juce::Colours::black);
        else
        {
            g.setColour (juce::Colour (0x50000000));
            g.fillPath (shape);
        }
    }
}

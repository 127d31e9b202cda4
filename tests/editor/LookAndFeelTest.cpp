// The knob and button drawing of the look-and-feel, on plain framework widgets
// drawn large enough that every mark and edge covers whole pixels.

#include "platform/HelveticaTypeface.h"
#include "quorvel/QuorvelLookAndFeel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
constexpr double pi = juce::MathConstants<double>::pi;
constexpr double startAngle = 1.2 * pi; // the framework's default rotary angles
constexpr double endAngle = 2.8 * pi;

int brightness (juce::Colour c)
{
    return std::max ({ (int) c.getRed(), (int) c.getGreen(), (int) c.getBlue() });
}

/** A knob drawn by the look-and-feel into a square image on mid-grey. */
class KnobPicture
{
public:
    KnobPicture (QuorvelLookAndFeel& lookAndFeel, juce::Slider& slider, float sliderPos)
        : image (juce::Image::ARGB, size, size, true)
    {
        juce::Graphics g (image);
        g.fillAll (juce::Colour (0xff808080));
        lookAndFeel.drawRotarySlider (g, 0, 0, size, size, sliderPos, (float) startAngle, (float) endAngle, slider);
    }

    /** The pixel at `fraction` of the radius from the centre, at a clock angle. */
    juce::Colour at (double angle, double fraction) const
    {
        const double r = fraction * radius;
        return image.getPixelAt ((int) std::floor (centreX + r * std::sin (angle)),
                                 (int) std::floor (centreY - r * std::cos (angle)));
    }

    /** Angles of the centres of the runs of pixels that pass `test`, met going
        once round the circle at `fraction` of the radius, starting at 6 o'clock,
        the one direction where neither marks nor the pointer can be. */
    template <typename Test>
    std::vector<double> runCentres (double fraction, Test test) const
    {
        std::vector<double> centres;
        constexpr double stepAngle = 0.0005;
        double runStart = -1.0;

        for (double a = pi; a <= 3.0 * pi; a += stepAngle)
        {
            const bool inside = test (brightness (at (a, fraction)));

            if (inside && runStart < 0.0)
                runStart = a;
            else if (! inside && runStart >= 0.0)
            {
                centres.push_back (0.5 * (runStart + a - stepAngle));
                runStart = -1.0;
            }
        }

        return centres;
    }

    static constexpr int size = 600;
    static constexpr double radius = 0.4 * size;
    static constexpr double unit = 0.04 * radius;
    static constexpr double centreX = 0.5 * size;
    static constexpr double centreY = 0.5 * size + 6.0;

    juce::Image image;
};

double wrapAngle (double a)
{
    return a - 2.0 * pi * std::floor (a / (2.0 * pi));
}

double angleBetween (double a, double b)
{
    const double d = std::abs (wrapAngle (a) - wrapAngle (b));
    return std::min (d, 2.0 * pi - d);
}

class LookAndFeelTest : public ::testing::Test
{
protected:
    QuorvelLookAndFeel lookAndFeel;
    juce::Slider slider { juce::Slider::RotaryVerticalDrag, juce::Slider::NoTextBox };
};
} // namespace

TEST_F (LookAndFeelTest, StepMarksFollowTheSlidersInterval)
{
    struct Case
    {
        const char* name;
        double minimum, maximum, interval;
        std::vector<double> positions; // of the sweep, 0 to 1
    };

    const std::vector<double> tenths { 0.0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1.0 };

    const Case cases[] = {
        { "four named choices", 0.0, 1.0 / 3.0, 1.0 / 9.0, { 0.0, 1.0 / 3.0, 2.0 / 3.0, 1.0 } },
        { "continuous", 0.0, 1.0, 0.0, tenths },
        { "ratio 0.3 stops short of the end", 0.0, 1.0, 0.3, { 0.0, 0.3, 0.6, 0.9 } },
        { "ratio 0.3 on a shifted range", -5.0, 5.0, 3.0, { 0.0, 0.3, 0.6, 0.9 } },
        { "ratio 0.5", 0.0, 1.0, 0.5, { 0.0, 0.5, 1.0 } },
        { "too fine to mark each step", 0.0, 1.0, 0.01, tenths },
        { "too coarse to mark each step", 0.0, 10.0, 8.0, tenths },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        slider.setRange (c.minimum, c.maximum, c.interval);
        const KnobPicture picture (lookAndFeel, slider, 0.0f);

        // A mark lies just anticlockwise of its radial line: half its width back.
        const double markWidth = KnobPicture::unit * 0.707;
        const double ringFraction = 0.91;
        const double halfWidthAngle = 0.5 * markWidth / (ringFraction * KnobPicture::radius);

        const auto centres = picture.runCentres (ringFraction, [] (int b) { return b < 0x30; });
        ASSERT_EQ (centres.size(), c.positions.size());

        for (size_t i = 0; i < centres.size(); ++i)
        {
            const double expected = startAngle + c.positions[i] * (endAngle - startAngle) - halfWidthAngle;
            EXPECT_LT (angleBetween (centres[i], expected), 0.004) << "mark " << i;
        }
    }
}

TEST_F (LookAndFeelTest, PointerPointsAlongTheSweep)
{
    struct Case
    {
        float sliderPos;
        double angle;
        double clockHour;
    };

    const Case cases[] = {
        { 0.0f, startAngle, 7.2 }, // about 7 o'clock
        { 0.5f, 2.0 * pi, 12.0 },
        { 1.0f, endAngle, 4.8 }, // about 5 o'clock
    };

    slider.setRange (0.0, 1.0, 0.0);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.sliderPos);
        const KnobPicture picture (lookAndFeel, slider, c.sliderPos);
        const auto pointers = picture.runCentres (0.55, [] (int b) { return b >= 0xe8; });
        ASSERT_EQ (pointers.size(), 1u);
        const double found = pointers.front();

        EXPECT_LT (angleBetween (found, c.angle), 0.01);

        double hour = wrapAngle (found) / (2.0 * pi) * 12.0;
        if (hour < 0.5)
            hour += 12.0;
        EXPECT_NEAR (hour, c.clockHour, 0.05);
    }
}

TEST_F (LookAndFeelTest, DiscIsShadedWithRims)
{
    slider.setRange (0.0, 1.0, 0.0);
    const KnobPicture picture (lookAndFeel, slider, 0.0f);

    // Lighter towards the top of the face than towards the bottom.
    const int upper = brightness (picture.at (0.0, 0.5));
    const int lower = brightness (picture.at (pi, 0.5));
    EXPECT_GT (upper, lower);
    EXPECT_LE (upper, 0xa0);
    EXPECT_GE (lower, 0x70);

    // One light pixel row above the face, one dark row below it.
    const int top = (int) std::floor (KnobPicture::centreY - 0.8 * KnobPicture::radius);
    const int bottom = (int) std::floor (KnobPicture::centreY + 0.8 * KnobPicture::radius);
    EXPECT_GE (brightness (picture.image.getPixelAt ((int) KnobPicture::centreX, top - 1)), 0xe0);
    EXPECT_LE (brightness (picture.image.getPixelAt ((int) KnobPicture::centreX, bottom)), 0x20);
}

TEST_F (LookAndFeelTest, TextButtonsAreFlatBlocksWithHardShadow)
{
    struct Case
    {
        bool on, down;
        juce::Colour face;
        int textBrightness;
    };

    const Case cases[] = {
        { false, false, juce::Colour (0xff484848), 0xb0 },
        { true, false, juce::Colour (0xff606060), 0xff },
        { false, true, juce::Colour (0xff484848), 0xb0 },
        { true, true, juce::Colour (0xff606060), 0xff },
    };

    juce::TextButton button ("Go");
    button.setBounds (0, 0, 100, 40);
    button.setLookAndFeel (&lookAndFeel);

    juce::Point<int> textOrigin[2];

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.on ? "on" : "off") + (c.down ? " down" : " up"));
        button.setToggleState (c.on, juce::dontSendNotification);

        juce::Image image (juce::Image::ARGB, 100, 40, true);
        {
            juce::Graphics g (image);
            lookAndFeel.drawButtonBackground (g, button, {}, false, c.down);
            lookAndFeel.drawButtonText (g, button, false, c.down);
        }

        const int shift = c.down ? 1 : 2;
        // The face, sunk one pixel into the shadow while pressed.
        EXPECT_EQ (image.getPixelAt (2 - shift, 2 - shift), c.face);
        EXPECT_EQ (image.getPixelAt (97 - shift, 37 - shift), c.face);
        // The shadow shows at the right and bottom edges, two pixels deep when up.
        EXPECT_EQ (image.getPixelAt (99, 39), juce::Colours::black);
        EXPECT_EQ (image.getPixelAt (98, 38), c.down ? c.face : juce::Colours::black);
        // Above and left of the shadow nothing is drawn while pressed.
        EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), c.down ? 0 : 255);

        // The text: its brightest pixel in the text colour; where it starts.
        int brightest = 0;
        juce::Point<int> first { 1000, 1000 };

        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 100; ++x)
                if (const int b = brightness (image.getPixelAt (x, y)); b > 0x70)
                {
                    brightest = std::max (brightest, b);
                    first = { std::min (first.x, x), std::min (first.y, y) };
                }

        // Small text covers few whole pixels: near, and never beyond, its colour.
        EXPECT_LE (brightest, c.textBrightness);
        EXPECT_GE (brightest, c.textBrightness - 16);

        if (c.on)
            textOrigin[c.down ? 1 : 0] = first;
    }

    // Pressed, the text moves two pixels right and down.
    EXPECT_EQ (textOrigin[1] - textOrigin[0], juce::Point<int> (2, 2));

    button.setLookAndFeel (nullptr);
}

TEST_F (LookAndFeelTest, FontsAndColoursForLabelsButtonsAndValueBoxes)
{
    juce::Label label;
    juce::TextButton button;

    EXPECT_FLOAT_EQ (lookAndFeel.getLabelFont (label).getHeight(), 12.8f);
    EXPECT_FLOAT_EQ (lookAndFeel.getTextButtonFont (button, 40).getHeight(), 16.0f);
    EXPECT_EQ (lookAndFeel.findColour (juce::Slider::textBoxTextColourId), juce::Colour (0xffa0a0a0));

    // Default sans-serif text anywhere is drawn in Helvetica, or where the
    // system has none, in the face built in to stand for it.
#if JUCE_MAJOR_VERSION >= 8
    const juce::Font defaultSansSerif { juce::FontOptions() };
#else
    const juce::Font defaultSansSerif;
#endif
    const auto face = juce::LookAndFeel::getDefaultLookAndFeel().getTypefaceForFont (defaultSansSerif);
    ASSERT_NE (face, nullptr);

    if (const auto replacement = quorvel::platform::helveticaReplacement())
        EXPECT_EQ (face, replacement);
    else
        EXPECT_EQ (face->getName(), "Helvetica");
}

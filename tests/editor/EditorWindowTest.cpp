// The window as a whole: its layout and what it draws in each mode.

#include "EditorFixture.h"

#include <array>
#include <cmath>
#include <limits>

namespace
{
struct ModeCase
{
    int index;
    const char* name;
};

constexpr std::array<ModeCase, 4> namedModes { { { 0, "bypass" }, { 1, "Gentle" }, { 2, "Medium" }, { 3, "Powerful" } } };

const juce::Colour background (0xff303030);

bool isLight (juce::Colour c, int threshold) { return brightness (c) >= threshold; }

/** Columns and count of the pixels in rows [top, bottom) at least `threshold` bright. */
struct InkExtent
{
    int left = std::numeric_limits<int>::max();
    int right = -1;
    int count = 0;
};

InkExtent findInk (const juce::Image& image, int top, int bottom, int threshold)
{
    InkExtent ink;

    for (int y = top; y < bottom; ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (isLight (image.getPixelAt (x, y), threshold))
            {
                ink.left = std::min (ink.left, x);
                ink.right = std::max (ink.right, x);
                ++ink.count;
            }

    return ink;
}

float stringWidth (const juce::Font& font, const juce::String& text)
{
#if JUCE_MAJOR_VERSION >= 8
    return juce::GlyphArrangement::getStringWidth (font, text);
#else
    return font.getStringWidthFloat (text);
#endif
}

juce::Font defaultFont (float height)
{
#if JUCE_MAJOR_VERSION >= 8
    return juce::Font (juce::FontOptions (height));
#else
    return juce::Font (height);
#endif
}
} // namespace

using EditorWindowTest = EditorFixture;

TEST_F (EditorWindowTest, LayoutIsFixedAt250Square)
{
    EXPECT_EQ (editor->getBounds(), juce::Rectangle<int> (0, 0, 250, 250));
    EXPECT_FALSE (editor->isResizable());

    EXPECT_EQ (editor->getAmountLabel().getBounds(), juce::Rectangle<int> (10, 50, 230, 17));
    EXPECT_EQ (editor->getAmountLabel().getText(), "Amount");
    EXPECT_EQ (editor->getAmountLabel().getJustificationType(), juce::Justification (juce::Justification::centred));

    EXPECT_EQ (knob().getBounds(), juce::Rectangle<int> (10, 67, 230, 115));
    const auto layout = knob().getLookAndFeel().getSliderLayout (knob());
    EXPECT_EQ (layout.sliderBounds, juce::Rectangle<int> (0, 0, 230, 95));
    EXPECT_EQ (layout.textBoxBounds, juce::Rectangle<int> (65, 95, 100, 20));

    EXPECT_TRUE (editor->isTimerRunning());
    EXPECT_EQ (editor->getTimerInterval(), 333);
}

TEST_F (EditorWindowTest, DrawsBackgroundTitleBarAndPointerForEachMode)
{
    for (const auto& mode : namedModes)
    {
        SCOPED_TRACE (mode.name);
        setFromHost ((float) mode.index / 9.0f);
        editor->timerCallback();
        const auto image = snapshot();

        ASSERT_EQ (image.getWidth(), 250);
        ASSERT_EQ (image.getHeight(), 250);

        // Background wherever no child and no text reaches.
        for (auto p : { juce::Point<int> (2, 36), juce::Point<int> (247, 60), juce::Point<int> (2, 200),
                        juce::Point<int> (247, 150), juce::Point<int> (125, 205), juce::Point<int> (2, 248) })
            EXPECT_EQ (image.getPixelAt (p.x, p.y), background) << p.toString();

        // The black bar covers rows 0 to 34; the title lives in rows 5 to 29 only.
        for (int y = 0; y < 35; ++y)
        {
            const bool titleRow = y >= 5 && y < 30;

            for (int x = 0; x < 250; ++x)
            {
                if (! titleRow || x < 5 || x >= 245)
                {
                    ASSERT_EQ (image.getPixelAt (x, y), juce::Colours::black) << x << "," << y;
                }
            }
        }

        // The pointer lies on this mode's direction and on no other mode's.
        for (const auto& other : namedModes)
        {
            const auto p = pointOnKnob (other.index / 3.0, 0.55);
            const int b = brightness (image.getPixelAt (p.x, p.y));

            if (other.index == mode.index)
                EXPECT_GE (b, 0xe8) << "pointer missing towards " << other.name;
            else
                EXPECT_LE (b, 0xb0) << "pointer drawn towards " << other.name;
        }

        EXPECT_EQ (valueBox().getText(), mode.name);
    }
}

TEST_F (EditorWindowTest, KnobPointsAtNoModeBeyondTheNamedOnes)
{
    setFromHost (0.5f);
    editor->timerCallback();
    const auto image = snapshot();

    for (const auto& other : namedModes)
    {
        const auto p = pointOnKnob (other.index / 3.0, 0.55);
        EXPECT_LE (brightness (image.getPixelAt (p.x, p.y)), 0xb0) << "pointer drawn towards " << other.name;
    }
}

TEST_F (EditorWindowTest, TitleAndVersionAreDrawnInTheirBands)
{
    const auto image = snapshot();

    // Title: light grey text, centred in the 25-pixel band under the top of the bar.
    const auto title = findInk (image, 5, 30, 0xa0);
    const float titleWidth = stringWidth (defaultFont (20.0f), OrvantaAudioProcessorEditor::titleText);
    ASSERT_GT (title.count, 200);
    EXPECT_NEAR (title.right - title.left + 1, titleWidth, 3.0f);
    EXPECT_NEAR ((title.left + title.right + 1) / 2.0, 125.0, 2.0);

    // Version line: dim text in the bottom 20 rows, ending 5 pixels before the edge.
    const auto versionText = "version " + juce::String (ORVANTA_VERSION_NUMBER);
    const auto version = findInk (image, 230, 250, 0x48);
    ASSERT_GT (version.count, 40);
    EXPECT_LE (version.right, 244);
    EXPECT_GE (version.right, 240);
    EXPECT_NEAR (version.right - version.left + 1, stringWidth (defaultFont (12.5f), versionText), 3.0f);

    // Nothing in that band is brighter than the version's own grey.
    EXPECT_EQ (findInk (image, 230, 250, 0x70).count, 0);
}

// Text in the default sans-serif face must come out in Helvetica's proportions
// on every platform (on Linux through the face built into the plug-in). The
// advance widths are those of the standard Helvetica metrics, per 1000 units.
TEST_F (EditorWindowTest, DefaultSansSerifFaceHasHelveticaProportions)
{
    struct Glyph
    {
        juce::juce_wchar character;
        int helveticaWidth;
    };

    const Glyph glyphs[] = { { 'Q', 778 }, { 'O', 778 }, { 'M', 833 }, { 'G', 778 }, { 'P', 667 }, { 'A', 667 },
                             { 'u', 556 }, { 'r', 333 }, { 'v', 500 }, { 'e', 556 }, { 'l', 222 }, { 's', 500 },
                             { 't', 278 }, { 'i', 222 }, { 'm', 833 }, { 'w', 722 }, { 'y', 500 }, { 'p', 556 },
                             { '3', 556 }, { ' ', 278 }, { '\'', 191 } };

    const auto font = defaultFont (100.0f);
    ASSERT_NE (font.getTypefacePtr(), nullptr);
    EXPECT_NE (font.getTypefacePtr()->getName(), "");

    const float perUnit = stringWidth (font, "n") / 556.0f;
    ASSERT_GT (perUnit, 0.0f) << "no text can be drawn in the default face";

    for (const auto& glyph : glyphs)
        EXPECT_NEAR (stringWidth (font, juce::String::charToString (glyph.character)) / perUnit,
                     (float) glyph.helveticaWidth, 6.0f)
            << juce::String::charToString (glyph.character);
}

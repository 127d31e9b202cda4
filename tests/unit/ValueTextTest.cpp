// The text rules of every display kind, and durations.

#include "PluginProcessor.h"
#include "quorvel/AudioParameterFloatQuorvel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace
{
// Builds a parameter of the given kind and sets the unit afterwards through the public unitLabel
// field, since the constructor takes none. Names and steps default to empty and zero for kinds
// that ignore them.
std::unique_ptr<juce::AudioParameterFloatQuorvel> makeParameter (int kind, float a, float b, const char* unit = "",
                                                                 std::vector<std::string> names = {}, int steps = 0)
{
    auto parameter = std::make_unique<juce::AudioParameterFloatQuorvel> ("p", "P", a, b, kind, std::move (names), steps);
    parameter->unitLabel = unit;
    return parameter;
}

// One row of the table below: the kind, a, b and unit passed to makeParameter, the normalised
// value to show, and the exact text expected.
struct TextCase
{
    int kind;
    float a, b;
    const char* unit;
    float value;
    const char* expected;
};
} // namespace

TEST (ValueText, EachDisplayKindFormatsItsEdgeValues)
{
    // Expected strings are compared exactly, so padding matters. Kind 11 shows zero with two
    // leading spaces, and rows with no unit still end in a space. Values outside 0..1 are covered
    // too: 1.5 shows the top of the range and -0.5 shows OFF.
    const TextCase cases[] = {
        { 2, 0, 1, "%", 0.5f, "50 %" },
        { 2, 0, 1, "%", 0.125f, "13 %" }, // 12.5 rounds away from zero
        { 3, -60, 0, "dB", 0.0f, "OFF" },
        { 3, -60, 0, "dB", 0.5f, "-52.5 dB" },
        { 4, 0, 1, "dB", 0.0f, "OFF" },
        { 4, 0, 1, "dB", 1.0f, "+10.0 dB" },
        { 5, 0, 1, "dB", -0.5f, "OFF" },
        { 5, 0, 1, "dB", 1.0f, "+18.1 dB" },
        { 6, 20, 20000, "Hz", 0.0f, "20.0 Hz" },
        { 6, 20, 20000, "Hz", 0.5f, "632 Hz" },
        { 6, 20, 20000, "Hz", 0.9f, "10.0 kHz" },
        { 6, 20, 20000, "Hz", 1.0f, "20 kHz" },
        { 6, 0.1f, 0.2f, "Hz", 0.5f, "7 sec" }, // below 0.3: the period as a duration
        { 6, 1, 2, "Hz", 0.5f, "1.41 Hz" },
        { 7, 1, 100, "ms", 0.0f, "1.00 ms" },
        { 7, 1, 100, "ms", 0.5f, "10.0 ms" },
        { 7, 1, 100, "ms", 1.0f, "100 ms" },
        { 8, 0, 1, "st", 0.5f, "+7.5 st" },
        { 9, 0, 1, "x", 1.0f, "5.0 x" },
        { 11, -1, 1, "dB", 0.5f, "  0.0 dB" },
        { 11, -1, 1, "dB", 1.0f, "+1.0 dB" },
        { 11, -12, 12, "dB", 0.5f, "  0 dB" },
        { 11, -12, 12, "dB", 1.0f, "+12 dB" },
        { 11, -12, 12, "dB", 0.0f, "-12 dB" },
        { 12, 1, 20, ":1", 0.0f, "1.0:1" },
        { 12, 1, 20, ":1", 1.0f, "20:1" },
        { 13, 1, 3600, "", 0.0f, "1 sec" },
        { 13, 0.5f, 2, "", 1.0f, "2 sec" },
        { 0, 0, 1, "", 0.25f, "0.2 " },  // %.1f of 0.25: round half to even
        { 0, 0, 1, "", 1.5f, "1.0 " },   // limited to the range
        { 1, 0, 10, "", 0.5f, "5 " },
        { 0, 0, 100, "%", 0.5f, "50 %" },
        { 0, 0, 10, "s", 0.25f, "2.5 s" },
        { 0, -5, 5, "s", 0.75f, "+2.5 s" },
        { 0, 0, 2, "V", 0.5f, "1.00 V" },
        { 0, -1, 1, "V", 0.75f, "+0.50 V" },
        { 14, -40, 40, "", 0.5f, "+0 " },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "kind " << c.kind << " [" << c.a << ", " << c.b << "] value " << c.value);
        EXPECT_EQ (makeParameter (c.kind, c.a, c.b, c.unit)->GetValueAsText (c.value), c.expected);
    }
}

TEST (ValueText, NamedChoicesShowTheNameOrNothing)
{
    // Ten steps put the positions at k/9 for k from 0 to 9, so 1/9 is the second name. With only
    // four names, positions 4 to 9 show nothing, as do values between positions, values outside
    // 0..1 and NaN.
    const auto modes = makeParameter (10, 0, 1, "unit", { "bypass", "Gentle", "Medium", "Powerful" }, 10);

    EXPECT_EQ (modes->GetValueAsText (0.0f), "bypass");
    EXPECT_EQ (modes->GetValueAsText (1.0f / 9.0f), "Gentle");
    EXPECT_EQ (modes->GetValueAsText (2.0f / 9.0f), "Medium"); // the unit is not added
    EXPECT_EQ (modes->GetValueAsText (1.0f / 3.0f), "Powerful");
    EXPECT_EQ (modes->GetValueAsText (0.5f), "");
    EXPECT_EQ (modes->GetValueAsText (1.0f), "");
    EXPECT_EQ (modes->GetValueAsText (-0.5f), "");
    EXPECT_EQ (modes->GetValueAsText (std::nanf ("")), "");

    // With no names at all, every value shows the same fixed message instead of an empty string.
    const auto unnamed = makeParameter (10, 0, 1, "", {}, 10);
    for (float v : { 0.0f, 0.5f, 1.0f })
        EXPECT_EQ (unnamed->GetValueAsText (v), "Modes not set!");

    const auto single = makeParameter (10, 0, 1, "", { "only", "other" }, 1);
    EXPECT_EQ (single->GetValueAsText (1.0f), "only"); // fewer than two steps: always index 0
}

TEST (ValueText, LongUnitsAndNamesAreCutToTheWorkingStorage)
{
    // A 200-character name comes back as its first 49 characters. A 300-character unit keeps only
    // 19 after the three characters of "50 ".
    const std::string longName (200, 'n');
    const auto names = makeParameter (10, 0, 1, "", { longName }, 2);
    EXPECT_EQ (names->GetValueAsText (0.0f), std::string (49, 'n'));

    const auto units = makeParameter (2, 0, 1, "");
    units->unitLabel = juce::String::repeatedString ("u", 300);
    EXPECT_EQ (units->GetValueAsText (0.5f), "50 " + std::string (19, 'u'));

    const auto huge = makeParameter (0, -1.0e30f, 1.0e30f, "");
    EXPECT_LE (huge->GetValueAsText (1.0f).size(), 49u);
}

TEST (ValueText, ShowDurationNamesTheLargestUnitOnly)
{
    struct Case
    {
        double seconds;
        const char* expected;
    };

    // Only the largest whole unit is named, and the count is truncated rather than rounded: 59.9 s
    // gives 59 sec and 90 s gives 1 minute. Zero, NaN and values too small for any unit give an
    // empty string, and 1e300 s is held at the largest int of years.
    const Case cases[] = {
        { 1, "1 sec" },         { 2, "2 sec" },           { 59.9, "59 sec" },     { 90, "1 minute" },
        { 3599, "59 minutes" }, { 3600, "1 hour" },       { 7200, "2 hours" },    { 86400 * 3, "3 days" },
        { 2592000, "1 month" }, { 31536000, "1 year" },   { 0.5, "500 ms" },      { 0.000003, "3 micros" },
        { 0.0000001, "" },      { 0, "" },                { -1, "-1 years" },     { std::nan (""), "" },
        { 1.0e300, "2147483647 years" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.seconds);
        EXPECT_EQ (juce::AudioParameterFloatQuorvel::ShowDuration (c.seconds, 0), c.expected);
    }
}

TEST (ValueText, TypedChoiceNamesSelectTheirModeInAnyCase)
{
    OrvantaAudioProcessor processor;
    // As a host sees it: through the framework's parameter interface.
    juce::AudioProcessorParameter& mode = processor.getModeParameter();

    struct Case
    {
        const char* typed;
        const char* selected;
    };

    const Case cases[] = {
        { "Powerful", "Powerful" }, { "powerful", "Powerful" }, { "  GENTLE ", "Gentle" }, { "bypass", "bypass" },
        { "Bypass", "bypass" },     { "medium", "Medium" },     { "3", "Powerful" },        { "0", "bypass" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed);
        // Reset to 2/9 before each case, so every case starts from the same value.
        mode.setValueNotifyingHost (2.0f / 9.0f);
        // Typed text is matched ignoring case and surrounding spaces, and a digit selects a
        // position by index, as "3" does for the fourth name.
        const float value = mode.getValueForText (c.typed);
        EXPECT_EQ (mode.getText (value, 100), c.selected);
        // Multiplying by 9 must give a whole number, so a typed name lands on a position and not
        // between two.
        EXPECT_EQ (value * 9.0f, std::round (value * 9.0f)); // exactly on the knob's position
    }

    // Anything else names no mode: the value stays where it is.
    for (const char* typed : { "", "Loud", "4", "9", "0.5", "Powerfully", "." })
    {
        SCOPED_TRACE (typed);
        // Starting from 1/9, empty text, an unknown word, a digit past the last name, a fraction
        // or a longer word must leave the value exactly as it was.
        mode.setValueNotifyingHost (1.0f / 9.0f);
        EXPECT_EQ (mode.getValueForText (typed), 1.0f / 9.0f);
    }
}

TEST (ValueText, EveryShownTextReadsBackToAValueShowingTheSameText)
{
    struct Range
    {
        int kind;
        float a, b;
        const char* unit;
    };

    const Range ranges[] = {
        { 2, 0, 1, "%" },      { 3, -60, 0, "dB" },   { 4, 0, 1, "dB" },    { 5, 0, 1, "dB" },
        { 6, 20, 20000, "Hz" }, { 6, 0.1f, 0.2f, "Hz" }, { 6, 1, 2, "Hz" }, { 7, 1, 100, "ms" },
        { 8, 0, 1, "st" },     { 9, 0, 1, "x" },      { 11, -1, 1, "dB" },  { 11, -12, 12, "dB" },
        { 12, 1, 20, ":1" },   { 13, 1, 3600, "" },   { 13, 0.001f, 100000000, "" },
        { 0, 0, 1, "" },       { 1, 0, 10, "" },      { 0, 0, 100, "%" },   { 0, -5, 5, "s" },
        { 0, -1, 1, "V" },     { 14, -40, 40, "" },
    };

    for (const auto& r : ranges)
    {
        const auto parameter = makeParameter (r.kind, r.a, r.b, r.unit);

        for (int step = 0; step <= 40; ++step)
        {
            const float value = (float) step / 40.0f;
            const auto shown = juce::String (parameter->GetValueAsText (value));
            SCOPED_TRACE (testing::Message() << "kind " << r.kind << " [" << r.a << ", " << r.b << "] value " << value
                                             << " \"" << shown << "\"");

            // The round trip compares text, not values, because showing rounds: the value read
            // back only needs to show the same string as the original.
            const auto typedBack = parameter->GetValueFromText (shown);
            // ASSERT ends the test here, because dereferencing an empty std::optional on the next
            // line would be undefined.
            ASSERT_TRUE (typedBack.has_value());
            EXPECT_EQ (juce::String (parameter->GetValueAsText (*typedBack)), shown);
        }
    }
}

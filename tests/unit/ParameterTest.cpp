// The Mode parameter: default, choice index edges and what the host reads.

#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <cmath>

// Tests the processor's single Mode parameter through its own interface and through the plain
// host-facing AudioProcessorParameter view. A value maps to a choice index by rounding nine times
// the value, with halves rounded away from zero, so 2/9 gives index 2, Medium. Only indices 0 to 3
// have text. Host-set values are stored unchanged, not snapped to ninths, and a NaN maps to index
// 0.
TEST (ModeParameter, StartsAtMediumAndReportsThatAsTheHostDefault)
{
    OrvantaAudioProcessor processor;
    auto& mode = processor.getModeParameter();
    // Reading through the base-class reference checks what a host sees, apart from members of the
    // derived class.
    const juce::AudioProcessorParameter& asHostSeesIt = mode;

    EXPECT_EQ (asHostSeesIt.getValue(), 2.0f / 9.0f);
    EXPECT_EQ (asHostSeesIt.getDefaultValue(), 2.0f / 9.0f);
    EXPECT_EQ (mode.defaultValue, 2.0f / 9.0f);
    EXPECT_EQ (asHostSeesIt.getText (asHostSeesIt.getValue(), 100), "Medium");
    EXPECT_EQ (mode.paramID, "mode");
    EXPECT_EQ (mode.getName (100), "Mode");
    EXPECT_EQ (processor.getParameters().size(), 1);
}

TEST (ModeParameter, ChoiceIndexRoundsNineTimesTheValueHalvesAwayFromZero)
{
    OrvantaAudioProcessor processor;
    const auto& mode = processor.getModeParameter();
    const float eighteenth = 1.0f / 18.0f;

    struct Case
    {
        float value;
        int index;
        const char* text;
    };

    // Worked cases: 5/18 times nine is 2.5, which rounds up to 3 (Powerful); 7/18 gives 3.5, which
    // rounds to 4, an index with empty text.
    const Case cases[] = {
        { 0.0f, 0, "bypass" },
        { std::nextafter (eighteenth, 0.0f), 0, "bypass" },
        { eighteenth, 1, "Gentle" }, // exactly half way: away from zero
        { 1.0f / 9.0f, 1, "Gentle" },
        { 2.0f / 9.0f, 2, "Medium" },
        { 5.0f / 18.0f, 3, "Powerful" },
        { 1.0f / 3.0f, 3, "Powerful" },
        { 7.0f / 18.0f, 4, "" },
        { 0.5f, 5, "" },
        { 1.0f, 9, "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.value);
        EXPECT_EQ (mode.GetChoiceIndex (c.value), c.index);
        EXPECT_EQ (mode.GetValueAsText (c.value), c.text);
    }
}

TEST (ModeParameter, HostValuesStayAsSetAndAreContinuous)
{
    OrvantaAudioProcessor processor;
    juce::AudioProcessorParameter& mode = processor.getModeParameter();

    mode.setValueNotifyingHost (0.5f);
    EXPECT_EQ (mode.getValue(), 0.5f);
    // Indices beyond the named ones, here 5, give empty text rather than a name.
    EXPECT_EQ (mode.getText (0.5f, 100), "");

    mode.setValueNotifyingHost (0.123f); // no snapping to the knob's steps
    EXPECT_EQ (mode.getValue(), 0.123f);
}

TEST (ModeParameter, ChoiceIndexOfANonNumberIsZeroRatherThanUndefined)
{
    OrvantaAudioProcessor processor;
    EXPECT_EQ (processor.getModeParameter().GetChoiceIndex (std::nanf ("")), 0);
}

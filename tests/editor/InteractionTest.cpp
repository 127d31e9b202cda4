// Using the window's knob with the mouse, as a user would.

#include "EditorFixture.h"
#include "MouseSynth.h"
#include "ParameterRecorder.h"

#include <cmath>
#include <optional>

namespace
{
const char* const modeTexts[] = { "bypass", "Gentle", "Medium", "Powerful" };

int knobIndex (double value) { return (int) std::lround (value * 9.0); }
} // namespace

class InteractionTest : public EditorFixture
{
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();
        startAt (0.0f);
    }

    void startAt (float value)
    {
        setFromHost (value);
        editor->timerCallback();
    }

    // A point on the knob face, in the knob's own coordinates.
    const juce::Point<float> grip { 115.0f, 50.0f };
};

TEST_F (InteractionTest, VerticalDragSweepsTheModesAndTellsTheHost)
{
    const auto none = juce::ModifierKeys();
    const auto alt = juce::ModifierKeys (juce::ModifierKeys::altModifier);

    struct Case
    {
        const char* name;
        juce::ModifierKeys atStart, fromHalfway;
        double fullSweepPixels;
    };

    const Case cases[] = {
        { "plain drag", none, none, 250.0 },
        { "Alt held from the start", alt, alt, 2500.0 },
        { "Alt pressed halfway changes nothing", none, alt, 250.0 },
        { "Alt released halfway changes nothing", alt, none, 2500.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        startAt (0.0f);
        ParameterRecorder recorder (mode());
        MouseSynth mouse (knob());

        // The distance at which each mode was first shown.
        std::optional<int> firstSeen[4];
        const int travel = (int) (1.2 * c.fullSweepPixels);

        mouse.press (grip, c.atStart);

        for (int up = 0; up <= travel; ++up)
        {
            const auto modifiers = up < travel / 2 ? c.atStart : c.fromHalfway;
            mouse.dragTo (grip - juce::Point<float> (0.0f, (float) up), modifiers);

            const int index = knobIndex (knob().getValue());
            ASSERT_GE (index, 0);
            ASSERT_LE (index, 3);
            ASSERT_EQ (valueBox().getText(), modeTexts[index]) << "at " << up;
            // Every position reaches the host at once, in the parameter's units.
            ASSERT_EQ (mode().get(), (float) knob().getValue()) << "at " << up;

            if (! firstSeen[index])
                firstSeen[index] = up;
        }

        mouse.release();

        // Each mode takes over halfway between its position and the one before.
        for (int index = 1; index < 4; ++index)
        {
            ASSERT_TRUE (firstSeen[index].has_value()) << modeTexts[index];
            EXPECT_NEAR (*firstSeen[index], c.fullSweepPixels * (2 * index - 1) / 6.0, 1.5) << modeTexts[index];
        }

        EXPECT_EQ (knob().getValue(), 1.0 / 3.0);
        EXPECT_EQ (mode().get(), (float) (1.0 / 3.0));
        // One gesture around the three changes.
        EXPECT_EQ (recorder.events(), "bvvve");
    }
}

TEST_F (InteractionTest, DoubleClickAndControlClickReturnToMedium)
{
    struct Case
    {
        const char* name;
        void (*click) (MouseSynth&, juce::Point<float>);
        // Each press opens and each release closes a gesture; only one of them
        // holds the change.
        const char* events;
    };

    const Case cases[] = {
        { "double-click", [] (MouseSynth& m, juce::Point<float> p) { m.doubleClick (p); }, "bebebve" },
        { "Control-click",
          [] (MouseSynth& m, juce::Point<float> p)
          {
              m.press (p, juce::ModifierKeys (juce::ModifierKeys::ctrlModifier));
              m.release (juce::ModifierKeys (juce::ModifierKeys::ctrlModifier));
          },
          "bve" },
    };

    for (const auto& c : cases)
    {
        for (const float from : { 0.0f, 1.0f / 3.0f })
        {
            SCOPED_TRACE (juce::String (c.name) + " from " + juce::String (from));
            startAt (from);
            ParameterRecorder recorder (mode());
            MouseSynth mouse (knob());

            c.click (mouse, grip);

            EXPECT_EQ (mode().get(), mode().defaultValue);
            EXPECT_NEAR (knob().getValue(), 2.0 / 9.0, 1e-9);
            EXPECT_EQ (valueBox().getText(), "Medium");
            EXPECT_EQ (recorder.events(), c.events);
        }
    }
}

TEST_F (InteractionTest, ValueBoxRefusesTyping)
{
    auto& box = valueBox();
    EXPECT_FALSE (knob().isTextBoxEditable());
    EXPECT_FALSE (box.isEditableOnSingleClick());
    EXPECT_FALSE (box.isEditableOnDoubleClick());

    MouseSynth mouse (box);
    const auto middle = box.getLocalBounds().getCentre().toFloat();
    mouse.press (middle);
    mouse.release();
    mouse.doubleClick (middle);

    EXPECT_EQ (box.getCurrentTextEditor(), nullptr);

    // Keys sent to the box reach no editor and change nothing.
    box.keyPressed (juce::KeyPress ('7'));
    EXPECT_EQ (box.getCurrentTextEditor(), nullptr);
    EXPECT_EQ (box.getText(), "bypass");
    EXPECT_EQ (mode().get(), 0.0f);
}

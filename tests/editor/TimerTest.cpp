// The window follows the parameter by polling, and lets go of it when closed.

#include "EditorFixture.h"
#include "ParameterRecorder.h"

#include <atomic>
#include <cmath>
#include <limits>
#include <new>
#include <thread>

using TimerTest = EditorFixture;

TEST_F (TimerTest, NewWindowShowsTheParameterFromTheFirstTick)
{
    // Opening copies nothing: the knob waits at the bottom for the first tick.
    EXPECT_EQ (knob().getValue(), 0.0);
    EXPECT_EQ (valueBox().getText(), "bypass");

    editor->timerCallback();
    EXPECT_NEAR (knob().getValue(), 2.0 / 9.0, 1e-9);
    EXPECT_EQ (valueBox().getText(), "Medium");
}

TEST_F (TimerTest, HostValueBeyondTheNamedModesShowsWhatTheChainRuns)
{
    ParameterRecorder recorder (mode());

    // Positions 4 to 9 have no name; the chain runs there with neutral settings.
    for (float hostValue : { 0.5f, 1.0f, 0.39f })
    {
        SCOPED_TRACE (hostValue);
        setFromHost (hostValue);
        editor->timerCallback();

        EXPECT_TRUE (knob().isBeyondChoices());
        EXPECT_EQ (valueBox().getText(), "neutral");
    }

    // Back on a named mode, the box names it again.
    setFromHost (1.0f / 3.0f);
    editor->timerCallback();
    EXPECT_FALSE (knob().isBeyondChoices());
    EXPECT_EQ (valueBox().getText(), "Powerful");

    // The user's drag from there returns to the named modes.
    setFromHost (1.0f);
    editor->timerCallback();
    knob().setValue (2.0 / 9.0, juce::sendNotificationSync);
    EXPECT_FALSE (knob().isBeyondChoices());
    EXPECT_EQ (valueBox().getText(), "Medium");
    EXPECT_EQ (mode().get(), 2.0f / 9.0f);

    // Only the user's move went to the host.
    EXPECT_EQ (recorder.events(), "v");
}

TEST_F (TimerTest, HostValueReachesTheKnobWithoutEcho)
{
    struct Case
    {
        float hostValue;
        double knobValue;
        const char* text;
    };

    const Case cases[] = {
        { 1.0f / 9.0f, 1.0 / 9.0, "Gentle" },
        { 1.0f / 3.0f, 1.0 / 3.0, "Powerful" },
        { 0.0f, 0.0, "bypass" },
        { 2.0f / 9.0f, 2.0 / 9.0, "Medium" },
        // Between positions the knob shows the position the chain runs.
        { 0.36f, 1.0 / 3.0, "Powerful" },
        // Whatever a host stores, the window shows something sensible.
        { std::numeric_limits<float>::quiet_NaN(), 0.0, "bypass" },
    };

    ParameterRecorder recorder (mode());

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.hostValue);
        setFromHost (c.hostValue);
        editor->timerCallback();

        EXPECT_NEAR (knob().getValue(), c.knobValue, 1e-7);
        EXPECT_EQ (valueBox().getText(), c.text);
    }

    // Nothing went back to the host: no value, no gesture.
    EXPECT_EQ (recorder.events(), "");
}

namespace
{
/** Stands where the knob's listener was; a call means the parameter still
    holds on to a listener that is gone. */
struct Tripwire : juce::AudioProcessorParameter::Listener
{
    void parameterValueChanged (int, float) override { hit = true; }
    void parameterGestureChanged (int, bool) override { hit = true; }
    std::atomic<bool> hit { false };
};
static_assert (sizeof (Tripwire) <= sizeof (ValueChangeListener));
} // namespace

TEST (TimerTestClosing, ClosingWhileHostAutomatesLeavesNoListener)
{
    // The window lives in memory the test keeps after the window is gone, so a
    // listener left behind is caught, not a crash or a silent overwrite.
    auto storage = std::make_unique<std::byte[]> (sizeof (OrvantaAudioProcessorEditor));
    OrvantaAudioProcessor processor;
    auto& mode = processor.getModeParameter();

    auto* editor = new (storage.get()) OrvantaAudioProcessorEditor (processor);
    void* listenerPlace = &editor->getModeSlider().getValueListener();

    std::atomic<bool> stop { false };
    std::atomic<int> rounds { 0 };
    std::thread automation ([&]
    {
        for (int i = 0; ! stop; ++i)
        {
            mode.setValueNotifyingHost ((float) (i % 4) / 9.0f);
            ++rounds;
        }
    });

    // Let the host get going while the window is open, then close it.
    while (rounds < 1000)
        std::this_thread::yield();

    editor->~OrvantaAudioProcessorEditor();
    auto* tripwire = new (listenerPlace) Tripwire();

    const int closedAt = rounds;
    while (rounds < closedAt + 1000)
        std::this_thread::yield();

    stop = true;
    automation.join();

    mode.beginChangeGesture();
    mode.setValueNotifyingHost (0.0f);
    mode.endChangeGesture();

    EXPECT_FALSE (tripwire->hit.load());
    tripwire->~Tripwire();
}

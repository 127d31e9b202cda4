/*
 * Hands one component synthetic mouse events in the order a real press, drag and release would
 * make them. Press records where, when and with how many clicks the gesture began, and each later
 * event built by makeEvent carries those values back. Each call also sets the framework's global
 * modifier state before the handler runs, with the left button added while it is held. This is
 * because some handlers read that state instead of the event. Release empties the global state
 * again afterwards.
 */
#include "MouseSynth.h"

MouseSynth::MouseSynth (juce::Component& target) : component (target) {}

juce::MouseEvent MouseSynth::makeEvent (juce::Point<float> position, juce::ModifierKeys modifiers) const
{
    // The target is passed as both event and originating component, so positions stay in its own
    // coordinates with no conversion.
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, modifiers,
                             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                             juce::MouseInputSource::defaultTiltY, &component, &component, juce::Time::getCurrentTime(),
                             downPosition, downTime, clickCount, dragged);
}

void MouseSynth::press (juce::Point<float> position, juce::ModifierKeys modifiers, int clicks)
{
    // Later drags and the release report this as the down position, and release is sent where the
    // last drag left the mouse.
    downPosition = lastPosition = position;
    downTime = juce::Time::getCurrentTime();
    clickCount = clicks;
    dragged = false;

    // The left-button flag is forced on, so a handler sees a held button even when the caller
    // passes no modifiers.
    const auto held = modifiers.withFlags (juce::ModifierKeys::leftButtonModifier);
    juce::ModifierKeys::currentModifiers = held;
    component.mouseDown (makeEvent (position, held));
}

void MouseSynth::dragTo (juce::Point<float> position, juce::ModifierKeys modifiers)
{
    lastPosition = position;
    // Once any drag moves off the down position, the gesture stays marked as dragged, even if it
    // returns there.
    dragged = dragged || position != downPosition;

    const auto held = modifiers.withFlags (juce::ModifierKeys::leftButtonModifier);
    juce::ModifierKeys::currentModifiers = held;
    component.mouseDrag (makeEvent (position, held));
}

void MouseSynth::release (juce::ModifierKeys modifiers)
{
    juce::ModifierKeys::currentModifiers = modifiers;
    // As the framework does: the up event still carries the button that was held.
    component.mouseUp (makeEvent (lastPosition, modifiers.withFlags (juce::ModifierKeys::leftButtonModifier)));
    // Cleared only after mouseUp, so the handler still sees the released modifiers and later tests
    // start with none held.
    juce::ModifierKeys::currentModifiers = {};
}

void MouseSynth::doubleClick (juce::Point<float> position)
{
    // The order the framework delivers a double-click in: the second release
    // is followed by the double-click itself.
    press (position);
    release();
    // The second press carries a click count of 2, as the framework reports for the second click
    // of a pair.
    press (position, {}, 2);
    release();
    component.mouseDoubleClick (makeEvent (position, {}));
}

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Sends a component the mouse events a real press, drag and release would,
    and keeps the framework's current modifier state in step with them, since
    some handlers read that instead of the event. */
class MouseSynth
{
public:
    explicit MouseSynth (juce::Component& target);

    void press (juce::Point<float> position, juce::ModifierKeys modifiers = {}, int clicks = 1);
    void dragTo (juce::Point<float> position, juce::ModifierKeys modifiers = {});
    void release (juce::ModifierKeys modifiers = {});
    void doubleClick (juce::Point<float> position);

private:
    juce::MouseEvent makeEvent (juce::Point<float> position, juce::ModifierKeys modifiers) const;

    juce::Component& component;
    juce::Point<float> downPosition, lastPosition;
    juce::Time downTime;
    int clickCount = 1;
    bool dragged = false;
};

#pragma once

#include "PluginProcessor.h"
#include "quorvel/ParameterSlider.h"
#include "quorvel/QuorvelLookAndFeel.h"

/** Orvanta's window: a fixed 250 x 250 panel with the title bar, the "Amount"
    caption, the Mode knob with its value box, and the version line.

    The parameter is the only model. Knob movements go to the host at once; the
    other way the window polls, copying the parameter into the knob every 333 ms,
    so host automation and restored settings show without being echoed back.
*/
class OrvantaAudioProcessorEditor final : public juce::AudioProcessorEditor,
                                          public juce::Slider::Listener,
                                          public juce::Button::Listener,
                                          public juce::Timer
{
public:
    explicit OrvantaAudioProcessorEditor (OrvantaAudioProcessor& owner);
    ~OrvantaAudioProcessorEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** Passes a movement of a bound knob on to the host. */
    void sliderValueChanged (juce::Slider* slider) override;
    void buttonClicked (juce::Button* button) override;

    /** Copies the parameter's current value into the knob, without notifying
        anyone, and repaints. */
    void timerCallback() override;

    static constexpr int windowSize = 250;
    static constexpr int titleBarHeight = 35;
    static constexpr int timerPeriodMs = 333;
    static constexpr const char* titleText = "Quorvel's Orvanta";

    ParameterSlider& getModeSlider() noexcept { return modeSlider; }
    juce::Label& getAmountLabel() noexcept { return amountLabel; }

private:
    juce::Label amountLabel;
    ParameterSlider modeSlider;
    OrvantaAudioProcessor& processorRef;
    // Declared after the components that use it, so it is destroyed before them;
    // the destructor detaches it first.
    QuorvelLookAndFeel lookAndFeel;
    float labelHeight = 17.0f;
    float margin = 10.0f;
    float headerHeight = 40.0f;
    float sliderHeight = 115.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvantaAudioProcessorEditor)
};

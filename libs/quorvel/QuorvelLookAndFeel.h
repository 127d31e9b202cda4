#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The maker's drawing style: knobs as shaded discs with a pointer, a thin ring
    and marks at the knob's steps; text buttons as flat blocks with a hard shadow.

    Constructing one makes "Helvetica" the default sans-serif face of the whole
    plug-in (through the framework's default look-and-feel, which is where faces
    are resolved), and it stays so after this object is gone. Everything not
    overridden here is LookAndFeel_V4 with its default colours.
*/
class QuorvelLookAndFeel : public juce::LookAndFeel_V4
{
public:
    QuorvelLookAndFeel();
    ~QuorvelLookAndFeel() override;

    void drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    juce::Font getTextButtonFont (juce::TextButton& button, int buttonHeight) override;
    void drawButtonText (juce::Graphics& g, juce::TextButton& button,
                         bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    juce::Font getLabelFont (juce::Label& label) override;
    void drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                           float sliderPos, float startAngle, float endAngle, juce::Slider& slider) override;

    /** Draws one pass of the step marks around a knob: one mark per step of the
        slider's range (or every tenth of the sweep when the steps are very fine,
        very coarse or absent). The first pass draws black marks with a faint
        glow, the second a narrower translucent overlay. */
    void AddSteps (juce::Graphics& g, juce::Slider& slider, float startAngle, float endAngle,
                   double radius, double unit, double centreX, double centreY, double markLength,
                   bool firstPass);

    /** The name that every default sans-serif text is drawn in. */
    static constexpr const char* sansSerifTypefaceName = "Helvetica";

private:
    float fontSize = 16.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuorvelLookAndFeel)
};

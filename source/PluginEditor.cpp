#include "PluginEditor.h"

#include <cmath>

OrvantaAudioProcessorEditor::OrvantaAudioProcessorEditor (OrvantaAudioProcessor& owner)
    : juce::AudioProcessorEditor (owner),
      processorRef (owner)
{
    // The children are 230 wide whatever the margins: the window never resizes.
    constexpr int childWidth = 230;

    amountLabel.setText ("Amount", juce::dontSendNotification);
    amountLabel.setBounds ((int) margin, (int) (margin + headerHeight), childWidth, (int) labelHeight);
    amountLabel.setJustificationType (juce::Justification::centred);
    addAndMakeVisible (amountLabel);

    modeSlider.setBounds ((int) margin, (int) (margin + headerHeight + labelHeight), childWidth, (int) sliderHeight);
    modeSlider.Assign (&processorRef.getModeParameter(), juce::Slider::RotaryVerticalDrag);
    // Mode's positions without a name run the chain with neutral settings.
    modeSlider.textBeyondChoices = "neutral";
    modeSlider.addListener (this);
    addAndMakeVisible (modeSlider);

    setLookAndFeel (&lookAndFeel);
    setSize (windowSize, windowSize);

    // The knob starts at its minimum and takes the parameter's value on the first tick.
    startTimer (timerPeriodMs);
}

OrvantaAudioProcessorEditor::~OrvantaAudioProcessorEditor()
{
    stopTimer();
    setLookAndFeel (nullptr);
}

void OrvantaAudioProcessorEditor::paint (juce::Graphics& g)
{
    const int width = getWidth();
    const int height = getHeight();

    g.fillAll (juce::Colour (0xff303030));

    g.setColour (juce::Colours::black);
    g.fillRect (0, 0, width, titleBarHeight);

    g.setColour (juce::Colour (0xffe0e0e0));
    g.setFont (20.0f);
    g.drawFittedText (titleText, 0, 5, width, 25, juce::Justification::centred, 1);

    g.setFont (12.5f);
    g.setColour (juce::Colour (0xff606060));
    g.drawFittedText ("version " + juce::String (ORVANTA_VERSION_NUMBER), 0, height - 20, width - 5, 20,
                      juce::Justification::right, 1);
}

// Every child keeps the bounds the constructor gave it.
void OrvantaAudioProcessorEditor::resized() {}

void OrvantaAudioProcessorEditor::sliderValueChanged (juce::Slider* slider)
{
    auto* knob = dynamic_cast<ParameterSlider*> (slider);

    if (knob == nullptr || knob->getParameter() == nullptr)
        return;

    // The knob works in the parameter's normalised units: the value goes out as is.
    knob->getParameter()->setValueNotifyingHost ((float) knob->getValue());
}

void OrvantaAudioProcessorEditor::buttonClicked (juce::Button*) {}

void OrvantaAudioProcessorEditor::timerCallback()
{
    // Written by the host or the audio thread at any time; the read is atomic.
    modeSlider.ShowValue (processorRef.getModeParameter().get());
    repaint();
}

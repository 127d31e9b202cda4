#pragma once

#include "PluginEditor.h"

#include <gtest/gtest.h>

#include <memory>

/** A fresh processor with its editor open, as a host would have it. */
class EditorFixture : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    juce::AudioParameterFloatQuorvel& mode() { return processor.getModeParameter(); }
    ParameterSlider& knob() { return editor->getModeSlider(); }

    /** The read-only box under the knob that shows the mode's name. */
    juce::Label& valueBox();

    /** Sets Mode the way a host does: the value only, no listener is told. */
    void setFromHost (float value);

    /** The editor drawn into an image, at one image pixel per window pixel. */
    juce::Image snapshot();

    /** Where the knob's pointer is drawn for a proportion (0..1) of its range, at
        `fractionOfRadius` of the knob's radius from its centre; editor pixels. */
    juce::Point<int> pointOnKnob (double proportion, double fractionOfRadius);

    OrvantaAudioProcessor processor;
    std::unique_ptr<OrvantaAudioProcessorEditor> editor;
};

/** 0 to 255: the brightest of a pixel's three channels. */
int brightness (juce::Colour c);

#pragma once

#include <juce_events/juce_events.h>
#include <gtest/gtest.h>

#include <memory>

/** The framework's singletons (message manager, desktop, fonts) for a whole test
    run; the thread that runs the tests becomes the message thread. */
class JuceTestEnvironment final : public ::testing::Environment
{
public:
    void SetUp() override { juce = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
    void TearDown() override { juce.reset(); }

private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juce;
};

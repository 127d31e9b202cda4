#include "ReferenceRenders.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <memory>

namespace
{
// The message manager that JUCE's VST3 hosting expects; this thread is its thread.
class JuceEnvironment final : public ::testing::Environment
{
public:
    void SetUp() override { juce = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
    void TearDown() override { juce.reset(); }

private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juce;
};
} // namespace

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    ::testing::AddGlobalTestEnvironment (new JuceEnvironment());
    ::testing::AddGlobalTestEnvironment (new ReferenceRenders (ORVANTA_RENDERER));
    return RUN_ALL_TESTS();
}

// The built VST3 bundle in JUCE's VST3 host: the Mode parameter as a host sees it,
// audio against the renderer in every mode, and a saved state restored into a
// fresh instance.

#include "ModeCase.h"
#include "ReferenceRenders.h"
#include "SampleComparison.h"
#include "Vst3Instance.h"

#include <gtest/gtest.h>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int rendererBlockSize = 512;

std::unique_ptr<Vst3Instance> load (int blockSize = rendererBlockSize)
{
    return std::make_unique<Vst3Instance> (ORVANTA_VST3_BUNDLE, sampleRate, blockSize);
}
} // namespace

//==============================================================================
TEST (Vst3Parameters, ModeHasStableIdStartsAtMediumAndNamesItsPositions)
{
    const auto host = load();
    auto& mode = host->parameterNamed ("Mode");

    // JUCE's VST3 wrapper derives the ID from "mode"; hosts key automation and saved
    // parameter values by it, so it must not change.
    const auto expectedId = (juce::uint32) juce::String ("mode").hashCode() & 0x7fffffffu;
    EXPECT_EQ (mode.getParameterID(), juce::String (expectedId));

    EXPECT_EQ (mode.getValue(), mediumValue);
    EXPECT_EQ (mode.getDefaultValue(), mediumValue);

    const struct
    {
        float value;
        const char* text;
    } positions[] = { { bypassValue, "bypass" }, { gentleValue, "Gentle" }, { mediumValue, "Medium" }, { powerfulValue, "Powerful" } };

    for (const auto& position : positions)
        EXPECT_EQ (mode.getText (position.value, 128), position.text) << "at " << position.value;
}

//==============================================================================
class Vst3Processing : public ::testing::TestWithParam<ModeCase>
{
};

TEST_P (Vst3Processing, MatchesRendererBitForBit)
{
    const auto& modeCase = GetParam();
    auto& references = ReferenceRenders::get();
    const auto host = load (modeCase.blockSize);

    // Set before prepareToPlay; the change reaches the plug-in with the first block.
    if (modeCase.modeValue)
        host->parameterNamed ("Mode").setValueNotifyingHost (*modeCase.modeValue);

    const auto output = host->process (references.input());
    EXPECT_TRUE (references.matchesRendering (output, modeCase.referenceMode, modeCase.blockSize));
}

INSTANTIATE_TEST_SUITE_P (EveryMode, Vst3Processing, ::testing::ValuesIn (modeCases), modeCaseName);

//==============================================================================
TEST (Vst3State, RestoredPowerfulMatchesRenderer)
{
    auto& references = ReferenceRenders::get();

    // The restored instance starts at Medium: the test means nothing unless that sounds different.
    ASSERT_FALSE (SampleComparison (references.rendered ("Medium"), references.rendered ("Powerful"), rendererBlockSize).identical());

    juce::MemoryBlock state;

    {
        const auto source = load();
        source->parameterNamed ("Mode").setValueNotifyingHost (powerfulValue);
        ASSERT_TRUE (references.matchesRendering (source->process (references.input()), "Powerful", rendererBlockSize));
        state = source->saveState();
    }

    const auto restored = load();
    restored->restoreState (state);

    EXPECT_TRUE (references.matchesRendering (restored->process (references.input()), "Powerful", rendererBlockSize));
}

// Programs: the frame's preset list as a product that keeps it sees it, and the
// single unnamed program Orvanta offers.

#include "ProcessingHelpers.h"

#include <gtest/gtest.h>

using namespace testing_helpers;

namespace
{
// A product that keeps the frame's program operations and passes audio through.
class PresetProcessor final : public juce::AudioProcessorQuorvel
{
public:
    // The frame's base class with stereo input and output buses and one parameter, `gain`, in the
    // range 0 to 1 with default 0.5. The tests use 0.5 as proof that no preset was applied, and
    // preset texts set `gain` through an attribute of that name.
    PresetProcessor()
        : AudioProcessorQuorvel (BusesProperties()
                                     .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                     .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    {
        // `addParameter` gives ownership to the processor. The raw pointer is kept only so the
        // tests can set and read the value directly.
        gain = new juce::AudioParameterFloat (juce::ParameterID { "gain", 1 }, "Gain", juce::NormalisableRange<float> (0.0f, 1.0f), 0.5f);
        addParameter (gain);
    }

    const juce::String getName() const override { return "Presets"; }
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }

    // Recalculation does nothing and each sample passes through unchanged, so `processBlock` does
    // only the frame's own work around the audio.
    void PreCalculate() override {}
    StereoSample ProcessPerSample (StereoSample in) override { return in; }

    // Sends one silent stereo sample through `processBlock`. The tests call this before
    // `setCurrentProgram` whenever a selection must actually be applied; without it, the selection
    // is only recorded.
    void processOnePair()
    {
        juce::AudioBuffer<float> buffer (2, 1);
        buffer.clear();
        juce::MidiBuffer midi;
        processBlock (buffer, midi);
    }

    // Serialises the state with `getStateInformation`, parses it back and reads one root
    // attribute. This is how a preset's extra attribute, such as `note`, is seen to reach the
    // saved state.
    juce::String savedAttribute (const char* name)
    {
        juce::MemoryBlock block;
        getStateInformation (block);
        return getXmlFromBinary (block.getData(), (int) block.getSize())->getStringAttribute (name);
    }

    juce::AudioParameterFloat* gain = nullptr;
};
} // namespace

// With no `AddPreset` call, one program named "Default" exists. Selecting it leaves `gain` at the
// 0.9 set before, so a single program is never applied.
TEST (Presets, WithoutPresetsTheDefaultOneIsCreatedAndNeverApplied)
{
    PresetProcessor processor;
    processor.processOnePair();

    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getProgramName (0), "Default");

    processor.gain->setValueNotifyingHost (0.9f);
    processor.processOnePair();
    processor.setCurrentProgram (0);

    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.gain->get(), 0.9f); // fewer than two programs: nothing applied
}

// Trace of the selection rules. Right after construction, selecting 1 records the index and leaves
// `gain` at 0.5. After a pair, selecting 1 again applies 0.8, because it was recorded but not yet
// applied. After a pair with `gain` at 0.3, selecting 1 again changes nothing. Selecting 0 applies
// 0.1 and carries `note`. Selecting 1 right after that, with no pair between, is only recorded.
TEST (Presets, SelectingAppliesThePresetOnceAndOnlyWhenNoRecalculationIsOwed)
{
    PresetProcessor processor;
    processor.AddPreset ("Low", "gain=\"0.1000\" note=\"low\"");
    processor.AddPreset ("High", "gain=\"0.8000\"");

    // Straight after construction a recalculation is owed: the index is recorded only.
    processor.setCurrentProgram (1);
    EXPECT_EQ (processor.getCurrentProgram(), 1);
    EXPECT_EQ (processor.gain->get(), 0.5f);

    processor.processOnePair();
    processor.setCurrentProgram (1);
    EXPECT_EQ (processor.gain->get(), 0.8f);

    processor.gain->setValueNotifyingHost (0.3f);
    processor.processOnePair();
    processor.setCurrentProgram (1); // same index again: nothing
    EXPECT_EQ (processor.gain->get(), 0.3f);

    processor.setCurrentProgram (0);
    EXPECT_EQ (processor.gain->get(), 0.1f);
    EXPECT_EQ (processor.savedAttribute ("note"), "low");

    processor.setCurrentProgram (1); // before another pair: recorded, not applied
    EXPECT_EQ (processor.getCurrentProgram(), 1);
    EXPECT_EQ (processor.gain->get(), 0.1f);
}

TEST (Presets, NamesAreFixedAndOutOfRangeIndicesAreHarmless)
{
    PresetProcessor processor;
    processor.AddPreset ("First", "gain=\"0.2\"");
    // The closing quote is missing, so this preset text cannot be read as an element.
    processor.AddPreset ("Broken", "gain=\"0.7");
    processor.processOnePair();

    // Renaming is ignored; names stay as `AddPreset` gave them.
    processor.changeProgramName (0, "Renamed");
    EXPECT_EQ (processor.getProgramName (0), "First");
    EXPECT_EQ (processor.getNumPrograms(), 2); // no default preset once the product added its own

    // Each of these lies outside the two valid indices 0 and 1. Its name is empty and it is
    // reported back as current, yet `gain` keeps its default.
    for (int index : { -1, 2, 1000 })
    {
        SCOPED_TRACE (index);
        EXPECT_EQ (processor.getProgramName (index), "");
        processor.setCurrentProgram (index);
        EXPECT_EQ (processor.getCurrentProgram(), index);
        EXPECT_EQ (processor.gain->get(), 0.5f);
    }

    processor.setCurrentProgram (1); // not a well-formed element: applies nothing
    EXPECT_EQ (processor.gain->get(), 0.5f);
}

// Orvanta always reports one program with an empty name and current index 0, whatever index is
// selected or renamed. Selecting never touches the mode parameter.
TEST (Programs, OrvantaOffersOneUnnamedProgramThatChangesNothing)
{
    OrvantaAudioProcessor processor;
    prepare (processor, powerfulValue);
    // One stereo sample processed in a block of size 1, so the selections below happen after a
    // processed block.
    StereoSignal pair { { 0.0f }, { 0.0f } };
    processInBlocks (processor, pair, 1);

    for (int index : { 0, 3, -1 })
    {
        processor.setCurrentProgram (index);
        processor.changeProgramName (index, "Name");
        EXPECT_EQ (processor.getNumPrograms(), 1);
        EXPECT_EQ (processor.getCurrentProgram(), 0);
        EXPECT_EQ (processor.getProgramName (index), "");
        EXPECT_EQ (processor.getModeParameter().get(), powerfulValue);
    }
}

// The rule is this: one input bus and one output bus of the same set, and that set mono or stereo.
// A disabled input and a layout with no input bus are both refused.
TEST (Programs, BusLayoutsAreMonoOrStereoWithMatchingInputAndOutput)
{
    using Set = juce::AudioChannelSet;

    struct Case
    {
        Set input, output;
        bool accepted;
    };

    const Case cases[] = {
        { Set::mono(), Set::mono(), true },
        { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::stereo(), false },
        { Set::stereo(), Set::mono(), false },
        { Set::create5point1(), Set::create5point1(), false },
        { Set::disabled(), Set::stereo(), false },
    };

    // `checkBusesLayoutSupported` only answers the query, so one instance serves every case.
    OrvantaAudioProcessor processor;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.input.getDescription() + " -> " + c.output.getDescription());
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.input);
        layout.outputBuses.add (c.output);
        EXPECT_EQ (processor.checkBusesLayoutSupported (layout), c.accepted);
    }

    juce::AudioProcessor::BusesLayout noInput;
    noInput.outputBuses.add (Set::stereo());
    EXPECT_FALSE (processor.checkBusesLayoutSupported (noInput));
}

// Fixed answers a host reads: name, zero tail and latency, no MIDI either way, an editor, and the
// bus names "Input" and "Output".
TEST (Programs, IdentityAnswersTheHostsQueries)
{
    OrvantaAudioProcessor processor;
    EXPECT_EQ (processor.getName(), "Quorvel Orvanta");
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_EQ (processor.getLatencySamples(), 0);
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
}

#include "PluginProcessor.h"

#include "PluginEditor.h"

#include <memory>

namespace
{
constexpr float defaultModeValue = 2.0f / 9.0f; // index 2, "Medium"
} // namespace

//==============================================================================
OrvantaAudioProcessor::OrvantaAudioProcessor()
    : AudioProcessorQuorvel (BusesProperties()
                                 .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                 .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
{
    auto mode = std::make_unique<juce::AudioParameterFloatQuorvel> (
        "mode", "Mode", 0.0f, 1.0f, 10, std::vector<std::string> { "bypass", "Gentle", "Medium", "Powerful" }, 10);

    mode->setValueNotifyingHost (defaultModeValue);
    mode->defaultValue = defaultModeValue;

    modeParameter = mode.get();
    addParameter (mode.release());
}

OrvantaAudioProcessor::~OrvantaAudioProcessor() = default;

//==============================================================================
const juce::String OrvantaAudioProcessor::getName() const { return JucePlugin_Name; }

// The chain keeps its state across transport starts; there is nothing to prepare.
void OrvantaAudioProcessor::releaseResources() {}

double OrvantaAudioProcessor::getTailLengthSeconds() const { return 0.0; }
bool OrvantaAudioProcessor::acceptsMidi() const { return false; }
bool OrvantaAudioProcessor::producesMidi() const { return false; }
bool OrvantaAudioProcessor::isMidiEffect() const { return false; }

juce::AudioProcessorEditor* OrvantaAudioProcessor::createEditor()
{
    return new OrvantaAudioProcessorEditor (*this);
}

bool OrvantaAudioProcessor::hasEditor() const { return true; }

// One unnamed program; selecting or renaming changes nothing.
int OrvantaAudioProcessor::getNumPrograms() { return 1; }
int OrvantaAudioProcessor::getCurrentProgram() { return 0; }
void OrvantaAudioProcessor::setCurrentProgram (int) {}
const juce::String OrvantaAudioProcessor::getProgramName (int) { return {}; }
void OrvantaAudioProcessor::changeProgramName (int, const juce::String&) {}

bool OrvantaAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto output = layouts.getMainOutputChannelSet();

    if (output != juce::AudioChannelSet::mono() && output != juce::AudioChannelSet::stereo())
        return false;

    return layouts.getMainInputChannelSet() == output;
}

//==============================================================================
void OrvantaAudioProcessor::PreCalculate()
{
    double rate = getSampleRate();

    // NaN fails the comparison too and falls back to the last valid rate.
    if (orvanta::isUsableSampleRate (rate))
        lastSampleRate = rate;
    else
        rate = lastSampleRate;

    const double processingRate = oversamplingFactor * rate;

    const auto& mode = *modeParameter;
    const int modeIndex = (mode.displayKind == juce::AudioParameterFloatQuorvel::namedChoicesKind && mode.numSteps > 1)
                              ? mode.GetChoiceIndex (mode.get())
                              : 0;

    chain.recalculate (processingRate, modeIndex);
}

void OrvantaAudioProcessor::seeModeChange() noexcept
{
    // A change of Mode is seen here and takes effect from the next pair. A NaN on
    // either side compares unequal, which counts as a change.
    const float value = modeParameter->get();

    if (! (value == modeParameter->lastValue))
    {
        modeParameter->lastValue = value;
        requestRecalc();
    }
}

juce::AudioProcessorQuorvel::StereoSample OrvantaAudioProcessor::ProcessPerSample (StereoSample in)
{
    seeModeChange();
    return chain.process (in);
}

void OrvantaAudioProcessor::runSampleLoop (float* left, float* right, int numSamples)
{
    // The frame's calls in the frame's order, with the pairs between two
    // recalculations handed to the chain as one span.
    quorvel::runSpanLoop (left, right, numSamples, recalcSchedule,
                          [this] { PreCalculate(); },
                          [this] { seeModeChange(); },
                          [this] (float* l, float* r, int n) { chain.processSpan (l, r, n); });
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new OrvantaAudioProcessor();
}

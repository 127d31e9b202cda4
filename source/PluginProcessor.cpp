#include "PluginProcessor.h"

#include "PluginEditor.h"

#include "ModeSettings.h"

#include <cmath>

namespace
{
constexpr float defaultModeValue = 2.0f / 9.0f; // index 2, "Medium"

constexpr orvanta::GainRider initialGainRider { 1.0f, 1.0f, 0.5f, 0.5f, 1.0f, 0.75f, 0.5f, 1.0f };

/** The peaking equaliser in its bandwidth form, with alpha limited to 1.5. */
void writePeakCoefficients (orvanta::StereoBiquad& filter, const orvanta::PeakSettings& settings, float rate) noexcept
{
    const float w = settings.omega / rate;
    const float s = std::sin (w);
    const float c = std::cos (w);

    float alpha = std::sinh (settings.bandwidth * w / s) * s;

    if (alpha > 1.5f)
        alpha = 1.5f;

    filter.b0 = 1.0f + alpha * settings.gain;
    filter.b1 = -2.0f * c;
    filter.b2 = 1.0f - alpha * settings.gain;
    filter.a0 = 1.0f + alpha / settings.gain;
    filter.a1 = -2.0f * c;
    filter.a2 = 1.0f - alpha / settings.gain;
}

void writeLevelSettings (orvanta::GainRider& rider, const orvanta::LevelSettings& settings, bool withRelease) noexcept
{
    rider.threshold = settings.threshold;
    rider.rate = settings.rate;

    if (withRelease)
        rider.release = settings.release;

    rider.weight = settings.weight;
    rider.offset = settings.offset;
    rider.makeup = settings.makeup;
}
} // namespace

//==============================================================================
OrvantaAudioProcessor::OrvantaAudioProcessor()
    : AudioProcessorQuorvel (BusesProperties()
                                 .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                 .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
{
    leveler = std::make_unique<orvanta::GainRider> (initialGainRider);
    expander = std::make_unique<orvanta::GainRider> (initialGainRider);
    highPeak = std::make_unique<orvanta::StereoBiquad>();
    lowPeak = std::make_unique<orvanta::StereoBiquad>();

    auto mode = std::make_unique<juce::AudioParameterFloatQuorvel> (
        "mode", "Mode", 0.0f, 1.0f, 10, std::vector<std::string> { "bypass", "Gentle", "Medium", "Powerful" }, 10);

    mode->setValueNotifyingHost (defaultModeValue);
    mode->defaultValue = defaultModeValue;

    modeParameter = mode.get();
    addParameter (mode.release());
}

OrvantaAudioProcessor::~OrvantaAudioProcessor()
{
    leveler.reset();
    expander.reset();
    highPeak.reset();
    lowPeak.reset();
}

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
    if (rate > 999.0 && rate < 10000000001.0)
        lastSampleRate = rate;
    else
        rate = lastSampleRate;

    const double processingRate = oversamplingFactor * rate;
    const auto processingRateFloat = (float) processingRate;

    const auto& mode = *modeParameter;
    modeIndex = (mode.displayKind == juce::AudioParameterFloatQuorvel::namedChoicesKind && mode.numSteps > 1)
                    ? mode.GetChoiceIndex (mode.get())
                    : 0;

    const auto& settings = orvanta::settingsForModeIndex (modeIndex);

    writeLevelSettings (*leveler, settings.leveler, true);
    writeLevelSettings (*expander, settings.expander, false);

    writePeakCoefficients (*highPeak, settings.highPeak, processingRateFloat);
    writePeakCoefficients (*lowPeak, settings.lowPeak, processingRateFloat);
    highPeakGains = orvanta::normalise (*highPeak);
    lowPeakGains = orvanta::normalise (*lowPeak);

    // setCoefficients takes each filter's spin lock and keeps its state.
    highPassCoefficients = juce::IIRCoefficients::makeHighPass (processingRate,
                                                                settings.highPass.frequency,
                                                                (double) settings.highPass.q);
    highPassLeft.setCoefficients (highPassCoefficients);
    highPassRight.setCoefficients (highPassCoefficients);
}

juce::AudioProcessorQuorvel::StereoSample OrvantaAudioProcessor::ProcessPerSample (StereoSample in)
{
    // A change of Mode is seen here and takes effect from the next pair. A NaN on
    // either side compares unequal, which counts as a change.
    const float value = modeParameter->get();

    if (! (value == modeParameter->lastValue))
    {
        modeParameter->lastValue = value;
        requestRecalc();
    }

    if (modeIndex == bypassMode)
        return in;

    // A NaN sample would stay in the high-pass state for good and silence the
    // chain until the plug-in is reloaded: the chain treats it as silence.
    const float inLeft = std::isnan (in.left) ? 0.0f : in.left;
    const float inRight = std::isnan (in.right) ? 0.0f : in.right;

    const float yL = highPassLeft.processSample (inLeft);
    const float yR = highPassRight.processSample (inRight);

    const float zL = orvanta::expand (*expander, yL, expander->gainLeft);
    const float zR = orvanta::expand (*expander, yR, expander->gainRight);

    // Sum times 1.5, difference times 0.75: narrower and louder.
    const float sum = zL + zR;
    const float difference = zL - zR;
    const float uL = 0.75f * (sum + 0.5f * difference);
    const float uR = 0.75f * (sum - 0.5f * difference);

    auto& hp = *highPeak;
    auto& lp = *lowPeak;
    const float vL = orvanta::runBiquad (highPeakGains, uL, hp.leftIn, hp.leftX1, hp.leftX2, hp.leftY1, hp.leftY2);
    const float vR = orvanta::runBiquad (highPeakGains, uR, hp.rightIn, hp.rightX1, hp.rightX2, hp.rightY1, hp.rightY2);
    const float wL = orvanta::runBiquad (lowPeakGains, uL, lp.leftIn, lp.leftX1, lp.leftX2, lp.leftY1, lp.leftY2);
    const float wR = orvanta::runBiquad (lowPeakGains, uR, lp.rightIn, lp.rightX1, lp.rightX2, lp.rightY1, lp.rightY2);

    const float pL = orvanta::combinePeaks (uL, vL, wL);
    const float pR = orvanta::combinePeaks (uR, vR, wR);

    const float qL = orvanta::level (*leveler, pL, leveler->gainLeft);
    const float qR = orvanta::level (*leveler, pR, leveler->gainRight);

    return { orvanta::saturate (qL), orvanta::saturate (qR) };
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new OrvantaAudioProcessor();
}

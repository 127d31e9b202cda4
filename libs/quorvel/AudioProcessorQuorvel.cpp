#include "quorvel/AudioProcessorQuorvel.h"

#include "quorvel/ParametersWithID.h"
#include "quorvel/SampleLoop.h"
#include "quorvel/SettingsDocument.h"

#include <cmath>

namespace juce
{


AudioProcessorQuorvel::AudioProcessorQuorvel (const BusesProperties& ioLayouts)
    : AudioProcessor (ioLayouts)
{
    // Reused for every preset applied, so applying one rarely has to grow it.
    programState.ensureSize (65536);
}

AudioProcessorQuorvel::~AudioProcessorQuorvel()
{
    if (listenersRegistered)
    {
        listenersRegistered = false;
        quorvel::forEachParameterWithID (getParameters(), [this] (AudioProcessorParameterWithID& p) { p.removeListener (this); });
    }

    oversampler.reset();
}

//==============================================================================
void AudioProcessorQuorvel::ProcessPerBuffer (AudioBuffer<float>&, int) {}

void AudioProcessorQuorvel::parameterValueChanged (int, float)
{
    requestRecalc();
}

void AudioProcessorQuorvel::parameterGestureChanged (int, bool) {}

void AudioProcessorQuorvel::prepareToPlay (double, int maximumExpectedSamplesPerBlock)
{
    maxOversamplerBlock = maximumExpectedSamplesPerBlock;

    // The rate may have changed: the coefficients follow before the next pair.
    requestRecalc();

    // Here rather than on the audio thread: adding a listener allocates and locks.
    if (! listenersRegistered)
        registerAsParameterListener();

    reportParameterValuesToLv2Host();
}

void AudioProcessorQuorvel::releaseResources() {}

void AudioProcessorQuorvel::reportParameterValuesToLv2Host()
{
    // The framework's LV2 wrapper tells its host about a value only when it is
    // notified of it, and a load sets values without notification. Other wrappers
    // read every value back after a restore, and some of them would take a
    // notification for a user's edit, so only LV2 hosts are told. The value goes
    // out with the next block as the plug-in's report, with no gesture around it.
    if (wrapperType != wrapperType_LV2)
        return;

    quorvel::forEachParameterWithID (getParameters(), [] (AudioProcessorParameterWithID& p)
    {
        p.sendValueChangedMessageToListeners (p.getValue());
    });
}

void AudioProcessorQuorvel::registerAsParameterListener()
{
    listenersRegistered = true;
    quorvel::forEachParameterWithID (getParameters(), [this] (AudioProcessorParameterWithID& p) { p.addListener (this); });
}

//==============================================================================
void AudioProcessorQuorvel::processBlock (AudioBuffer<float>& buffer, MidiBuffer&)
{
    const ScopedNoDenormals noDenormals;

    const int numInputs = getTotalNumInputChannels();
    const int numOutputs = getTotalNumOutputChannels();
    const int numSamples = buffer.getNumSamples();

    // With the oversampler in use, its buffers were sized for maxOversamplerBlock
    // host samples; without it, the loop takes at most maxProcessingBlock.
    const int pieceLength = oversamplingFactor > 1
                                ? (int) jlimit<int64> (1, maxProcessingBlock / oversamplingFactor, maxOversamplerBlock)
                                : maxProcessingBlock;

    if (numSamples <= pieceLength)
    {
        processPiece (buffer, numInputs, numOutputs);
        return;
    }

    for (int start = 0; start < numSamples; start += pieceLength)
    {
        // Refers to the host's memory: for up to 32 channels this allocates nothing.
        AudioBuffer<float> piece (buffer.getArrayOfWritePointers(),
                                  buffer.getNumChannels(),
                                  start,
                                  jmin (pieceLength, numSamples - start));
        processPiece (piece, numInputs, numOutputs);
    }
}

void AudioProcessorQuorvel::processPiece (AudioBuffer<float>& buffer, int numInputs, int numOutputs)
{
    const int numSamples = buffer.getNumSamples();
    const int numChannels = buffer.getNumChannels();

    rebuildOversamplerIfNeeded (numChannels);

    const int processingLength = jmin ((int) std::round ((float) numSamples * (float) oversamplingFactor),
                                       maxProcessingBlock);

    for (int channel = numInputs; channel < jmin (numOutputs, numChannels); ++channel)
        buffer.clear (channel, 0, numSamples);

    // Only for a host that never called prepareToPlay().
    if (! listenersRegistered)
        registerAsParameterListener();

    ProcessPerBuffer (buffer, processingLength);

    if (numChannels == 0 || numSamples == 0)
        return;

    const bool stereo = numOutputs >= 2 && numChannels >= 2;

    if (processingLength == numSamples)
    {
        runSampleLoop (buffer.getWritePointer (0), stereo ? buffer.getWritePointer (1) : nullptr, numSamples);
        return;
    }

    if (oversampler == nullptr)
        return;

    dsp::AudioBlock<float> block (buffer);
    auto upsampled = oversampler->processSamplesUp (block);
    runSampleLoop (upsampled.getChannelPointer (0),
                   stereo ? upsampled.getChannelPointer (1) : nullptr,
                   (int) upsampled.getNumSamples());
    oversampler->processSamplesDown (block);
}

void AudioProcessorQuorvel::runSampleLoop (float* left, float* right, int numSamples)
{
    quorvel::runSampleLoop (left, right, numSamples, recalcSchedule,
                            [this] { PreCalculate(); },
                            [this] (StereoSample in) { return ProcessPerSample (in); });
}

void AudioProcessorQuorvel::rebuildOversamplerIfNeeded (int numChannels)
{
    if (oversamplingFactor == (int) builtOversamplingFactor || numChannels == 0)
        return;

    builtOversamplingFactor = (float) oversamplingFactor;
    oversampler.reset();

    const auto numStages = oversamplingFactor >= 2 ? (size_t) std::floor (std::log2 ((double) oversamplingFactor)) : 0;
    oversampler = std::make_unique<dsp::Oversampling<float>> ((size_t) numChannels,
                                                              numStages,
                                                              dsp::Oversampling<float>::filterHalfBandFIREquiripple,
                                                              true,
                                                              false);
    oversampler->reset();
    oversampler->initProcessing ((size_t) maxOversamplerBlock);
    setLatencySamples ((int) oversampler->getLatencyInSamples());
}

//==============================================================================
void AudioProcessorQuorvel::AddPreset (const char* name, const char* settingsText)
{
    presets.push_back ({ String (name), String (settingsText) });
}

void AudioProcessorQuorvel::addDefaultPresetIfEmpty()
{
    if (presets.empty())
        AddPreset ("Default", "");
}

int AudioProcessorQuorvel::getNumPrograms()
{
    addDefaultPresetIfEmpty();
    return jmax (1, (int) presets.size());
}

int AudioProcessorQuorvel::getCurrentProgram()
{
    return currentProgram;
}

void AudioProcessorQuorvel::setCurrentProgram (int index)
{
    currentProgram = index;

    // No preset while a recalculation is outstanding (from construction until the
    // first processed pair, and after every change or load until the next pair).
    if (isRecalcPending())
        return;

    if (getNumPrograms() < 2 || index == lastAppliedProgram)
        return;

    if (! isPositiveAndBelow (index, (int) presets.size()))
        return;

    lastAppliedProgram = index;

    const String documentText = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <settings "
                                + presets[(size_t) index].settingsText + " />";

    const auto element = parseXML (documentText);

    if (element == nullptr)
        return;

    copyXmlToBinary (*element, programState);
    setStateInformation (programState.getData(), (int) programState.getSize());
}

const String AudioProcessorQuorvel::getProgramName (int index)
{
    addDefaultPresetIfEmpty();

    if (! isPositiveAndBelow (index, (int) presets.size()))
        return {};

    return presets[(size_t) index].name;
}

void AudioProcessorQuorvel::changeProgramName (int, const String&)
{
    addDefaultPresetIfEmpty();
}

//==============================================================================
void AudioProcessorQuorvel::getStateInformation (MemoryBlock& destData)
{
    // Built from a copy: a save only reads the shared attributes, so hosts that
    // save from two threads at once cannot corrupt them.
    auto attributes = settingsAttributes;
    quorvel::SettingsDocument::refreshDescriptiveAttributes (attributes, getSampleRate());
    const auto element = quorvel::SettingsDocument::create (getParameters(), attributes);
    copyXmlToBinary (*element, destData);
}

void AudioProcessorQuorvel::setStateInformation (const void* data, int sizeInBytes)
{
    quorvel::SettingsDocument::apply (data, sizeInBytes, getParameters(), settingsAttributes);

    // Whether applied or refused, recalculate before the next pair, as a
    // parameter change through the listener would.
    requestRecalc();
    reportParameterValuesToLv2Host();
}

} // namespace juce

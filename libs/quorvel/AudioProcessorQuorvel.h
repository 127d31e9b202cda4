#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include "quorvel/RecalcSchedule.h"
#include "quorvel/SampleLoop.h"
#include "quorvel/StereoSample.h"

#include <map>
#include <memory>
#include <vector>

namespace juce
{

/** The maker's processor frame. A product fills in two hooks: PreCalculate(), which
    brings its coefficients up to date, and ProcessPerSample(), which turns one
    left/right pair into another. The frame walks every host block one pair at a
    time, limits the input, decides when PreCalculate() must run, keeps the settings
    document that hosts save, and offers a list of presets as programs. The pair
    loop itself (limits and schedule) is plain C++ in quorvel/SampleLoop.h, so code
    built without the framework runs the very same loop.

    Threading: processBlock() and the hooks run on the audio thread and never
    allocate or lock. requestRecalc() may be called from any thread.
*/
class AudioProcessorQuorvel : public AudioProcessor,
                              public AudioProcessorParameter::Listener
{
public:
    /** One sample pair, passed and returned by value. */
    using StereoSample = quorvel::StereoSample;

    /** A program: a name and the attributes of its settings document, written as
        they would stand inside the settings element (mode="0.3333" note="x"). */
    struct Preset
    {
        String name;
        String settingsText;
    };

    /** Longest stretch the sample loop handles in one go; longer host blocks are
        processed in pieces of at most this length, with the same result. */
    static constexpr int maxProcessingBlock = 524288;

    /** PreCalculate() runs at least once every recalcPeriod pairs. */
    static constexpr int recalcPeriod = quorvel::RecalcSchedule::period;

    explicit AudioProcessorQuorvel (const BusesProperties& ioLayouts);
    ~AudioProcessorQuorvel() override;

    //==============================================================================
    /** Brings the product's coefficients up to date; audio thread, before a pair. */
    virtual void PreCalculate() = 0;

    /** The product's sound: one pair in, one pair out; audio thread. */
    virtual StereoSample ProcessPerSample (StereoSample in) = 0;

    /** Called once per block before the first pair, with the block's length at the
        processing rate. Does nothing unless a product replaces it. */
    virtual void ProcessPerBuffer (AudioBuffer<float>& buffer, int numSamples);

    void parameterValueChanged (int parameterIndex, float newValue) override;
    void parameterGestureChanged (int parameterIndex, bool gestureIsStarting) override;

    //==============================================================================
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (AudioBuffer<float>& buffer, MidiBuffer& midiMessages) override;
    using AudioProcessor::processBlock;

    //==============================================================================
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const String getProgramName (int index) override;
    void changeProgramName (int index, const String& newName) override;

    void getStateInformation (MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    //==============================================================================
    /** Appends a program. */
    void AddPreset (const char* name, const char* settingsText);

    /** True while a recalculation is outstanding. */
    bool isRecalcPending() const noexcept { return recalcSchedule.isPending(); }

protected:
    /** Asks for PreCalculate() before the next pair; safe from any thread. */
    void requestRecalc() noexcept { recalcSchedule.request(); }

    /** The pair loop over one stretch of a block (input limits, PreCalculate() when
        due, ProcessPerSample(), pair by pair). The frame's own calls the hooks
        through the vtable, once per pair; a product may replace it with a loop
        that makes the same calls in the same order with the same result, such as
        quorvel::runSpanLoop() with its pairs run a span at a time.
        Not noexcept: an exception from a hook leaves processBlock with the
        floating-point mode restored. */
    virtual void runSampleLoop (float* left, float* right, int numSamples);

    double lastSampleRate = 96000.0;
    /** Requested from any thread, counted and cleared only by the audio thread. */
    quorvel::RecalcSchedule recalcSchedule;
    std::map<String, String> settingsAttributes;
    std::vector<Preset> presets;
    int currentProgram = 0;
    int lastAppliedProgram = -1;
    MemoryBlock programState;
    float builtOversamplingFactor = 1.0f;
    int64 maxOversamplerBlock = 32768;
    std::unique_ptr<dsp::Oversampling<float>> oversampler;
    int oversamplingFactor = 1;
    bool listenersRegistered = false;

private:
    void processPiece (AudioBuffer<float>& buffer, int numInputChannels, int numOutputChannels);
    void rebuildOversamplerIfNeeded (int numChannels);
    void registerAsParameterListener();
    void reportParameterValuesToLv2Host();

    void addDefaultPresetIfEmpty();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioProcessorQuorvel)
};

} // namespace juce

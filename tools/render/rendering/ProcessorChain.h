// ProcessorChain: the voice processor set up as a host sets it up, run over chunks.
#pragma once

#include "BlockPipeline.h"
#include "PluginProcessor.h"

/** The processor, set up the way a host sets one up: the mode first, then
    prepareToPlay, then blocks of the chosen size. */
class ProcessorChain final
{
public:
    ProcessorChain (int numChannels, double sampleRate, float modeValue, int blockSize);
    ~ProcessorChain();

    /** Empty when the processor took the layout. */
    const juce::String& getError() const noexcept { return error; }

    /** A chunk's samples through the processor, a block at a time: the same
        blocks, whatever the chunk's length, since a chunk holds whole blocks
        (but the file's last). Channels past the audio's are left alone. */
    bool process (BlockPipeline::Chunk& chunk);

    /** process() as a step of a BlockPipeline. */
    BlockPipeline::Step asStep()
    {
        return [this] (BlockPipeline::Chunk& chunk) { return process (chunk); };
    }

private:
    OrvantaAudioProcessor processor;
    juce::MidiBuffer midi;
    const int numChannels, blockSize;
    juce::String error;
    bool prepared = false;

    JUCE_DECLARE_NON_COPYABLE (ProcessorChain)
};

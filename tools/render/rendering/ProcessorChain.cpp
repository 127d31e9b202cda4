// ProcessorChain: the voice processor set up as a host sets it up, run over chunks.
#include "ProcessorChain.h"

ProcessorChain::ProcessorChain (int channels, double sampleRate, float modeValue, int blockSizeToUse)
    : numChannels (channels), blockSize (blockSizeToUse)
{
    const auto channelSet = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (channelSet);
    layout.outputBuses.add (channelSet);

    if (! processor.setBusesLayout (layout))
    {
        error = "the processor refused a " + juce::String (numChannels) + "-channel layout";
        return;
    }

    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.getModeParameter().setValueNotifyingHost (modeValue);
    processor.prepareToPlay (sampleRate, blockSize);
    prepared = true;
}

ProcessorChain::~ProcessorChain()
{
    if (prepared)
        processor.releaseResources();
}

bool ProcessorChain::process (BlockPipeline::Chunk& chunk)
{
    auto* const* channels = chunk.audio.getArrayOfWritePointers();

    for (int done = 0; done < chunk.count; done += blockSize)
    {
        juce::AudioBuffer<float> block (channels, numChannels, chunk.start + done,
                                        juce::jmin (blockSize, chunk.count - done));
        processor.processBlock (block, midi);
    }

    return true;
}

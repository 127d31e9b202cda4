// InputChunks: an input file's samples handed to a BlockPipeline a chunk at a time.
#include "InputChunks.h"

BlockPipeline::Producer InputChunks::from (AudioInput& input, const juce::String& inputName, LoudnessMeter* inputMeter,
                                           juce::String& error)
{
    return [&input, inputName, inputMeter, &error, position = (juce::int64) 0] (BlockPipeline::Chunk& chunk) mutable
    {
        const auto left = input.getLengthInSamples() - position;

        if (left <= 0)
        {
            // Damage past the last sample (extra audio, a checksum that does
            // not match) shows only now.
            if (input.finish())
                return BlockPipeline::Produced::finished;

            error = "cannot read " + inputName + ": " + input.getError();
            return BlockPipeline::Produced::failed;
        }

        chunk.start = 0;
        chunk.count = (int) juce::jmin ((juce::int64) chunk.audio.getNumSamples(), left);
        auto audio = chunk.firstChannels (input.getNumChannels());

        if (! input.read (audio, chunk.count))
        {
            error = "cannot read " + inputName + ": " + input.getError();
            return BlockPipeline::Produced::failed;
        }

        if (inputMeter != nullptr)
            inputMeter->addChannels (chunk.audio.getArrayOfReadPointers(), (size_t) chunk.count);

        position += chunk.count;
        return BlockPipeline::Produced::chunk;
    };
}

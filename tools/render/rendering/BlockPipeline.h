#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>
#include <vector>

/** Audio in chunks from a producer, through stages that change it in place, to
    a consumer. With threads, each step runs on a thread of its own (the
    consumer on the calling thread) and passes chunks on through a ring of a few
    of them, so reading, processing and writing one file overlap on several
    cores; without, the calling thread runs every step on a chunk before the
    next. Either way every chunk goes through the steps in the order produced,
    so the result is the same, and memory is the ring, whatever the length.

    A step that fails (returns false) stops the others after the chunk they
    are on; an exception thrown by a step stops them too and is thrown again
    from run(). */
class BlockPipeline final
{
public:
    struct Chunk
    {
        juce::AudioBuffer<float> audio; // numChannels x chunkLength
        int start = 0, count = 0;       // where the samples are, set by the producer

        /** The first numChannels channels, from the chunk's first sample: the
            audio, when a chunk also carries the limiter's readings. */
        juce::AudioBuffer<float> firstChannels (int numChannels)
        {
            return { audio.getArrayOfWritePointers(), numChannels, audio.getNumSamples() };
        }
    };

    enum class Produced
    {
        chunk,    // the chunk holds audio to pass on
        finished, // nothing more: the chunk is not passed on
        failed
    };

    using Producer = std::function<Produced (Chunk&)>;
    using Step = std::function<bool (Chunk&)>;

    /** Chunks in the ring: enough that a step rarely waits on a slower one's
        occasional stall, few enough to stay in the cache. */
    static constexpr int ringLength = 4;

    /** Runs until the producer has finished and the consumer has taken every
        chunk, or a step failed; true when none failed. `stages` may be empty. */
    static bool run (int numChannels, int chunkLength, bool withThreads, const Producer& producer,
                     const std::vector<Step>& stages, const Step& consumer);

    /** The chunk length for a block size: a whole number of blocks (so a block
        never straddles two chunks) and at least some 32 000 samples, for reads
        and writes large enough to be cheap. */
    static int chunkLengthFor (int blockSize) noexcept;
};

// The renderer's pipeline: chunks through a producer, stages and a consumer, on
// threads or one after the other, with the same result either way.

#include "BlockPipeline.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
constexpr int pipelineChannels = 2;
constexpr int chunkLength = 100;

/** Hands out `total` frames numbered from 0 (channel c holds n + 0.5 c),
    the last chunk short. */
BlockPipeline::Producer numbered (int total, int& produced)
{
    produced = 0;
    return [total, &produced] (BlockPipeline::Chunk& chunk)
    {
        if (produced == total)
            return BlockPipeline::Produced::finished;

        chunk.start = 0;
        chunk.count = std::min (chunkLength, total - produced);

        for (int channel = 0; channel < pipelineChannels; ++channel)
            for (int i = 0; i < chunk.count; ++i)
                chunk.audio.setSample (channel, i, (float) (produced + i) + 0.5f * (float) channel);

        produced += chunk.count;
        return BlockPipeline::Produced::chunk;
    };
}

/** A stage whose result depends on every sample before: a running sum. */
BlockPipeline::Step runningSum()
{
    return [sum = 0.0f] (BlockPipeline::Chunk& chunk) mutable
    {
        for (int i = 0; i < chunk.count; ++i)
        {
            sum += chunk.audio.getSample (0, chunk.start + i);
            chunk.audio.setSample (0, chunk.start + i, sum);
        }

        return true;
    };
}

/** Both channels of every chunk, in the order consumed. */
BlockPipeline::Step collect (std::vector<float>& into)
{
    return [&into] (BlockPipeline::Chunk& chunk)
    {
        for (int i = 0; i < chunk.count; ++i)
            for (int channel = 0; channel < pipelineChannels; ++channel)
                into.push_back (chunk.audio.getSample (channel, chunk.start + i));

        return true;
    };
}
} // namespace

TEST (BlockPipeline, GivesTheSameOnThreadsAsOneAfterTheOther)
{
    // Lengths around the chunk and the ring (4 chunks): none, part of one,
    // exactly one, exactly the ring, and many.
    for (const int total : { 0, 1, 99, 100, 400, 401, 12345 })
    {
        SCOPED_TRACE (std::to_string (total) + " frames");
        std::vector<float> serial, threaded;
        int produced = 0;

        ASSERT_TRUE (BlockPipeline::run (pipelineChannels, chunkLength, false, numbered (total, produced), { runningSum() },
                                         collect (serial)));
        ASSERT_TRUE (BlockPipeline::run (pipelineChannels, chunkLength, true, numbered (total, produced),
                                         { runningSum(), runningSum() }, collect (threaded)));
        EXPECT_EQ (produced, total);

        // The second sum, one after the other.
        ASSERT_TRUE (BlockPipeline::run (pipelineChannels, chunkLength, false, numbered (total, produced),
                                         { runningSum(), runningSum() }, collect (serial = {})));
        ASSERT_EQ (serial.size(), (size_t) (total * pipelineChannels));
        EXPECT_EQ (threaded, serial);

        if (total > 1)
        {
            EXPECT_EQ (serial[3], 1.5f); // channel 1 of frame 1, left alone by the stages
        }
    }
}

TEST (BlockPipeline, AFailingStepStopsTheOthersAndTheRunFails)
{
    struct Case
    {
        const char* name;
        int failingStep; // 0 the producer, 1 the stage, 2 the consumer
    };

    const Case cases[] = { { "producer", 0 }, { "stage", 1 }, { "consumer", 2 } };

    for (const bool withThreads : { false, true })
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE (std::string (c.name) + (withThreads ? " on threads" : " on one thread"));
            constexpr int total = 100000, failAt = 5; // chunks
            int chunksProduced = 0, chunksConsumed = 0;
            std::atomic<int> chunksStaged { 0 };

            const auto produce = [&] (BlockPipeline::Chunk& chunk)
            {
                if (c.failingStep == 0 && chunksProduced == failAt)
                    return BlockPipeline::Produced::failed;

                if (chunksProduced == total)
                    return BlockPipeline::Produced::finished;

                chunk.start = 0;
                chunk.count = chunkLength;
                ++chunksProduced;
                return BlockPipeline::Produced::chunk;
            };

            const auto stage = [&] (BlockPipeline::Chunk&) { return ! (c.failingStep == 1 && chunksStaged++ == failAt); };
            const auto consume = [&] (BlockPipeline::Chunk&) { return ! (c.failingStep == 2 && chunksConsumed++ == failAt); };

            EXPECT_FALSE (BlockPipeline::run (pipelineChannels, chunkLength, withThreads, produce, { stage }, consume));

            // Nothing runs on long after a failure: at most the ring's chunks.
            EXPECT_LE (chunksProduced, failAt + 1 + BlockPipeline::ringLength);
        }
    }
}

TEST (BlockPipeline, AnExceptionInAStepComesOutOfRun)
{
    for (const bool withThreads : { false, true })
    {
        int produced = 0;
        const auto throwing = [] (BlockPipeline::Chunk&) -> bool { throw std::runtime_error ("stage"); };
        std::vector<float> consumed;

        EXPECT_THROW (BlockPipeline::run (pipelineChannels, chunkLength, withThreads, numbered (1000, produced), { throwing },
                                          collect (consumed)),
                      std::runtime_error);
        EXPECT_TRUE (consumed.empty());
    }
}

TEST (BlockPipeline, ChunksHoldWholeBlocksOfAtLeastSome32000Samples)
{
    for (const int blockSize : { 1, 7, 512, 32768, 40000, 1 << 20 })
    {
        const int length = BlockPipeline::chunkLengthFor (blockSize);
        EXPECT_EQ (length % blockSize, 0) << blockSize;
        EXPECT_GE (length, 32768) << blockSize;
        EXPECT_LT (length, 32768 + blockSize) << blockSize;
    }
}

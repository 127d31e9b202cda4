// The plug-in on several threads at once, as hosts use it: processing on threads
// other than the one that prepared it, automation and state changes arriving from
// other threads while it processes, instances opened and closed beside a running
// one. Nothing crashes, the output stays finite, and where the outcome is
// determined it is bit for bit the single-threaded one. Run under ThreadSanitizer
// (label "threads") these also find data races.

#include "BlockProcessing.h"
#include "OutputAudit.h"
#include "SampleComparison.h"
#include "TestSignal.h"
#include "ValidationCases.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <iterator>
#include <thread>
#include <vector>

namespace
{
} // namespace

TEST (Threads, ProcessingOnOtherThreadsSoundsAsOnThePreparingThread)
{
    const auto input = TestSignal::generate (referenceSampleRate, 4.0);
    const auto frames = input.numFrames();

    // Sixteen blocks per thread: every thread hand-over is a new thread, none of
    // them the one that prepared the instance.
    constexpr std::size_t framesPerThread = 16 * referenceBlockSize;

    for (const auto& mode : namedModes)
    {
        SCOPED_TRACE (mode.name);
        const auto expected = processed (*openInMode (referenceSampleRate, referenceBlockSize, mode.value), input, referenceBlockSize);

        const auto effect = openInMode (referenceSampleRate, referenceBlockSize, mode.value);
        auto audio = input;

        for (std::size_t start = 0; start < frames; start += framesPerThread)
        {
            std::thread audioThread ([&, start] {
                processFrames (*effect, audio, start, std::min (frames, start + framesPerThread), referenceBlockSize);
            });
            audioThread.join();
        }

        const SampleComparison comparison (expected, audio, referenceBlockSize);
        EXPECT_TRUE (comparison.identical()) << comparison.describe();
        EXPECT_EQ (effect->protocolFaults(), "");
    }
}

TEST (Threads, AutomationSaveAndRestoreFromOtherThreadsWhileProcessing)
{
    const auto input = TestSignal::generate (referenceSampleRate, 10.0);

    // States saved in every named position and two unnamed ones.
    std::vector<std::vector<char>> states;

    for (const float value : { bypass.value, gentle.value, medium.value, powerful.value, 0.5f, 1.0f })
    {
        const auto source = openInMode (referenceSampleRate, referenceBlockSize, value);
        auto audio = input;
        processFrames (*source, audio, 0, referenceBlockSize, referenceBlockSize);
        states.push_back (source->saveState());
    }

    constexpr int largestBlock = 4096;
    const auto effect = openInMode (referenceSampleRate, largestBlock, medium.value);
    std::atomic<bool> othersDone { false };
    OutputAudit audit (OutputAudit::Promise::chainOrBypass); // the audio thread's alone until joined
    int blocksProcessed = 0;

    std::thread audioThread ([&] {
        // Lengths that a host with a varying block size sends, no pairs included.
        constexpr int lengths[] = { 64, 1, 512, 7, 0, largestBlock, 256, 33 };
        std::vector<float> inLeft (largestBlock), inRight (largestBlock), outLeft (largestBlock), outRight (largestBlock);
        std::size_t position = 0;

        // At least a few thousand blocks, and on until the other threads are done.
        while (blocksProcessed < 4000 || ! othersDone.load())
        {
            const auto length = lengths[(std::size_t) blocksProcessed % std::size (lengths)];

            for (int i = 0; i < length; ++i, position = (position + 1) % input.numFrames())
            {
                inLeft[(std::size_t) i] = outLeft[(std::size_t) i] = input.left[position];
                inRight[(std::size_t) i] = outRight[(std::size_t) i] = input.right[position];
            }

            effect->process (outLeft.data(), outRight.data(), length);
            audit.check (inLeft.data(), inRight.data(), outLeft.data(), outRight.data(), length);
            ++blocksProcessed;
        }
    });

    std::thread automationThread ([&] {
        // The named positions, unnamed ones, both ends, and a sweep through them all.
        for (int i = 0; i < 20000; ++i)
        {
            const float sweep = (float) (i % 1000) / 999.0f;
            const float values[] = { bypass.value, gentle.value, medium.value, powerful.value, 0.0f, 1.0f, sweep };
            effect->automateMode (values[(std::size_t) i % std::size (values)]);

            if (i % 16 == 0)
                std::this_thread::yield();
        }
    });

    // This thread is the host's main thread: it restores and saves as a session or
    // a preset browser does, and reads the value it shows.
    try
    {
        for (int i = 0; i < 300; ++i)
        {
            effect->restoreState (states[(std::size_t) i % states.size()]);
            EXPECT_FALSE (effect->saveState().empty());
            (void) effect->hostSeenMode();
            effect->idle();
        }
    }
    catch (const std::exception& e)
    {
        ADD_FAILURE() << e.what();
    }

    automationThread.join();
    othersDone.store (true);
    audioThread.join();

    EXPECT_TRUE (audit.result());
    EXPECT_EQ (effect->protocolFaults(), "");

    // Still following the host: once bypass is in force, a block comes back untouched.
    // The host may still hold automation the audio thread had no blocks left to carry.
    effect->automateMode (bypass.value);
    auto audio = input;
    do
        processFrames (*effect, audio, 0, referenceBlockSize, referenceBlockSize);
    while (effect->automationPending());
    processFrames (*effect, audio, referenceBlockSize, 2 * referenceBlockSize, referenceBlockSize);
    EXPECT_TRUE (std::equal (audio.left.begin() + referenceBlockSize, audio.left.begin() + 2 * referenceBlockSize, input.left.begin() + referenceBlockSize));
    EXPECT_TRUE (std::equal (audio.right.begin() + referenceBlockSize, audio.right.begin() + 2 * referenceBlockSize, input.right.begin() + referenceBlockSize));
}

TEST (Threads, InstancesOpenAndCloseWhileAnotherProcesses)
{
    const auto input = TestSignal::generate (referenceSampleRate, 5.0);
    const auto frames = input.numFrames();
    const auto expected = processed (*openInMode (referenceSampleRate, referenceBlockSize, powerful.value), input, referenceBlockSize);

    const auto effect = openInMode (referenceSampleRate, referenceBlockSize, powerful.value);
    auto audio = input;

    constexpr int numOthers = 30;
    std::atomic<int> othersClosed { 0 };
    const auto numBlocks = (frames + referenceBlockSize - 1) / referenceBlockSize;

    std::thread audioThread ([&] {
        for (std::size_t block = 0; block < numBlocks; ++block)
        {
            // Paced so that the others come and go all through the stream.
            while ((std::size_t) othersClosed.load() < block * numOthers / numBlocks)
                std::this_thread::yield();

            processFrames (*effect, audio, block * referenceBlockSize, std::min (frames, (block + 1) * referenceBlockSize), referenceBlockSize);
        }
    });

    // Each at another rate and in another mode, run for a block, then closed.
    try
    {
        for (int i = 0; i < numOthers; ++i, ++othersClosed)
        {
            const auto& mode = namedModes[(std::size_t) i % std::size (namedModes)];
            const auto rate = sampleRates[(std::size_t) i % std::size (sampleRates)];
            const auto other = openInMode (rate, referenceBlockSize, mode.value);
            auto otherAudio = input;
            processFrames (*other, otherAudio, 0, referenceBlockSize, referenceBlockSize);

            OutputAudit audit (mode.runsChain ? OutputAudit::Promise::chain : OutputAudit::Promise::limitedInput);
            audit.check (input.left.data(), input.right.data(), otherAudio.left.data(), otherAudio.right.data(), referenceBlockSize);
            EXPECT_TRUE (audit.result()) << "instance " << i << " at " << rate << " Hz, " << mode.name;
        }
    }
    catch (const std::exception& e)
    {
        ADD_FAILURE() << e.what();
        othersClosed.store (numOthers);
    }

    audioThread.join();

    const SampleComparison comparison (expected, audio, referenceBlockSize);
    EXPECT_TRUE (comparison.identical()) << comparison.describe();
    EXPECT_EQ (effect->protocolFaults(), "");
}

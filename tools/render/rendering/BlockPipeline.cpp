#include "BlockPipeline.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

namespace
{
constexpr int smallestChunkLength = 32768;

/** What the threads of one run share: the ring, and for each slot the step
    that may work on it next. */
class Ring
{
public:
    Ring (int numChannels, int chunkLength, int numSteps) : slots ((size_t) BlockPipeline::ringLength), steps (numSteps)
    {
        for (auto& slot : slots)
            slot.chunk.audio.setSize (numChannels, chunkLength);
    }

    /** Step `step` over every chunk, slot after slot, until the producer's end
        has passed or the run stops. */
    void work (int step, const BlockPipeline::Producer& producer, const BlockPipeline::Step& action)
    {
        try
        {
            for (size_t n = 0;; ++n)
            {
                auto& slot = slots[n % slots.size()];

                {
                    std::unique_lock lock (mutex);
                    changed.wait (lock, [&] { return stopped || slot.owner == step; });

                    if (stopped)
                        return;
                }

                // Only the owner touches a slot, so the work needs no lock.
                bool ok = true;

                if (step == 0)
                {
                    const auto produced = producer (slot.chunk);
                    ok = produced != BlockPipeline::Produced::failed;
                    slot.last = produced == BlockPipeline::Produced::finished;
                }
                else if (! slot.last)
                {
                    ok = action (slot.chunk);
                }

                if (! ok)
                {
                    stop (false);
                    return;
                }

                const bool last = slot.last;

                {
                    const std::scoped_lock lock (mutex);
                    slot.owner = (step + 1) % steps;
                }

                changed.notify_all();

                if (last)
                    return;
            }
        }
        catch (...)
        {
            {
                const std::scoped_lock lock (mutex);

                if (thrown == nullptr)
                    thrown = std::current_exception();
            }

            stop (false);
        }
    }

    /** Ends the run: every step returns before its next chunk. */
    void stop (bool asked)
    {
        {
            const std::scoped_lock lock (mutex);
            stopped = true;
            failed = failed || ! asked;
        }

        changed.notify_all();
    }

    bool hasFailed() const { return failed; }
    std::exception_ptr getThrown() const { return thrown; }

private:
    struct Slot
    {
        BlockPipeline::Chunk chunk;
        int owner = 0;     // the step whose turn it is
        bool last = false; // the producer had finished: no audio, the end of the run
    };

    std::vector<Slot> slots;
    const int steps;
    std::mutex mutex;
    std::condition_variable changed;
    bool stopped = false, failed = false;
    std::exception_ptr thrown;
};
} // namespace

int BlockPipeline::chunkLengthFor (int blockSize) noexcept
{
    const int blocks = (smallestChunkLength + blockSize - 1) / blockSize;
    return blocks * blockSize;
}

bool BlockPipeline::run (int numChannels, int chunkLength, bool withThreads, const Producer& producer,
                         const std::vector<Step>& stages, const Step& consumer)
{
    if (! withThreads)
    {
        Chunk chunk;
        chunk.audio.setSize (numChannels, chunkLength);

        for (;;)
        {
            const auto produced = producer (chunk);

            if (produced == Produced::finished)
                return true;

            if (produced == Produced::failed)
                return false;

            for (const auto& stage : stages)
                if (! stage (chunk))
                    return false;

            if (! consumer (chunk))
                return false;
        }
    }

    const int numSteps = (int) stages.size() + 2;
    Ring ring (numChannels, chunkLength, numSteps);
    std::vector<std::thread> threads;

    // The stages wait for chunks, so they start first; the producer last, so
    // that nothing has been read if a thread cannot be made.
    try
    {
        for (size_t stage = 0; stage < stages.size(); ++stage)
            threads.emplace_back ([&ring, &stages, stage] { ring.work ((int) stage + 1, {}, stages[stage]); });

        threads.emplace_back ([&ring, &producer] { ring.work (0, producer, {}); });
    }
    catch (const std::system_error&)
    {
        ring.stop (true);

        for (auto& thread : threads)
            thread.join();

        return run (numChannels, chunkLength, false, producer, stages, consumer);
    }

    ring.work (numSteps - 1, {}, consumer);

    for (auto& thread : threads)
        thread.join();

    if (const auto thrown = ring.getThrown())
        std::rethrow_exception (thrown);

    return ! ring.hasFailed();
}

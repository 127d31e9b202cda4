#include "DeliveredMeter.h"

#include <algorithm>

namespace
{
// Blocks waiting at most: a few seconds of audio at any rate.
constexpr std::size_t mostWaiting = 256;
} // namespace

DeliveredMeter::DeliveredMeter (int channels, double sampleRate, bool onOwnThread)
    : numChannels (channels), meter (channels, sampleRate)
{
    if (onOwnThread)
        worker = std::thread ([this] { run(); });
}

DeliveredMeter::~DeliveredMeter()
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        done = true;
    }

    changed.notify_all();

    if (worker.joinable())
        worker.join();
}

void DeliveredMeter::add (const float* const* channels, int numFrames)
{
    if (numFrames <= 0)
        return;

    if (! worker.joinable())
    {
        framesAdded += numFrames;
        measure (channels, numFrames);
        return;
    }

    std::vector<float> block ((std::size_t) numFrames * (std::size_t) numChannels);

    for (int c = 0; c < numChannels; ++c)
        std::copy_n (channels[c], numFrames, block.begin() + (std::ptrdiff_t) c * numFrames);

    std::unique_lock<std::mutex> guard (lock);
    changed.wait (guard, [this] { return waiting.size() < mostWaiting; });
    waiting.push_back (std::move (block));
    waitingFrames.push_back (numFrames);
    framesAdded += numFrames;
    guard.unlock();
    changed.notify_all();
}

void DeliveredMeter::run()
{
    for (;;)
    {
        std::vector<float> block;
        int frames = 0;

        {
            std::unique_lock<std::mutex> guard (lock);
            changed.wait (guard, [this] { return ! waiting.empty() || done; });

            if (waiting.empty())
                return;

            block = std::move (waiting.front());
            frames = waitingFrames.front();
            waiting.pop_front();
            waitingFrames.erase (waitingFrames.begin());
        }

        changed.notify_all();
        const float* channels[2] = { block.data(), block.data() + (numChannels > 1 ? frames : 0) };
        measure (channels, frames);
    }
}

void DeliveredMeter::measure (const float* const* channels, int frames)
{
    // Split where the checkpoint falls, to measure exactly up to it.
    if (checkpoint > framesMeasured && checkpoint <= framesMeasured + frames)
    {
        const auto first = (std::size_t) (checkpoint - framesMeasured);
        meter.addChannels (channels, first);
        checkpointMeasurement = meter.measure();
        checkpointReady = true;
        const float* rest[2] = { channels[0] + first, channels[numChannels - 1] + first };
        meter.addChannels (rest, (std::size_t) frames - first);
    }
    else
    {
        meter.addChannels (channels, (std::size_t) frames);
    }

    framesMeasured += frames;
}

LoudnessMeter::Measurement DeliveredMeter::finish()
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        done = true;
    }

    changed.notify_all();

    if (worker.joinable())
        worker.join();

    return meter.measure();
}

#pragma once

#include "LoudnessMeter.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

/** Measures audio on a thread of its own while it is made: the decoded
    delivered file, while the encoder still runs, so that measuring costs no
    time of its own. Blocks are copied in; at most a few seconds of audio wait,
    so memory does not grow with the file. A file of a batch that has one core
    to itself is measured as it is added instead. */
class DeliveredMeter final
{
public:
    /** Throws as LoudnessMeter does for channels or a rate it does not
        measure. Without a thread of its own it measures in add(). */
    DeliveredMeter (int numChannels, double sampleRate, bool onOwnThread = true);
    ~DeliveredMeter();

    DeliveredMeter (const DeliveredMeter&) = delete;
    DeliveredMeter& operator= (const DeliveredMeter&) = delete;

    /** numFrames of each channel; waits while the meter is far behind. */
    void add (const float* const* channels, int numFrames);

    /** Everything added, measured; waits for the meter to catch up. */
    LoudnessMeter::Measurement finish();

    /** How many frames were added. */
    long long getNumFrames() const noexcept { return framesAdded; }

    /** Asks for the measurement of the first `frames` frames, as soon as
        they are measured; call before adding anything. */
    void setCheckpoint (long long frames) noexcept { checkpoint = frames; }

    /** That measurement, once made. */
    bool hasCheckpoint() const noexcept { return checkpointReady.load(); }
    LoudnessMeter::Measurement getCheckpoint() const noexcept { return checkpointMeasurement; }

private:
    void run();
    void measure (const float* const* channels, int numFrames);

    const int numChannels;
    LoudnessMeter meter;
    std::mutex lock;
    std::condition_variable changed;
    std::deque<std::vector<float>> waiting; // planar blocks: channel after channel
    std::vector<int> waitingFrames;
    bool done = false;
    long long framesAdded = 0;
    long long checkpoint = -1, framesMeasured = 0;
    LoudnessMeter::Measurement checkpointMeasurement {};
    std::atomic<bool> checkpointReady { false };
    std::thread worker;
};

#pragma once

#include "TruePeakDetector.h"

#include <vector>

/** What the true-peak limiter's detector reads from audio, read once, so that a
    loudness target's writings, each at another gain, need not read it again
    (the readings are linear in the gain; see
    TruePeakLimiter::processWithPeaks). Samples that are no number read as
    silence, as LevelCorrection takes them. */
class PeakReadings final
{
public:
    /** Allocates for blocks of up to maxFrames frames. */
    PeakReadings (int numChannels, double sampleRate, int maxFrames);

    /** The readings of the next numFrames (at most maxFrames) of each channel,
        one per frame, into `readings`. */
    void read (const float* const* channels, int numFrames, float* readings) noexcept;

    /** After the last frame: the readings of the silence a limiter at this
        rate is flushed with after the end (LevelCorrection::flush). */
    std::vector<float> readTail();

private:
    const int numChannels;
    const double sampleRate;
    TruePeakDetector detector;
    std::vector<std::vector<float>> finite; // the block with silence for what is no number
};

#pragma once

#include "TruePeakLimiter.h"

#include <cstdint>
#include <vector>

/** What a loudness target does to the chain's output: a fixed gain, then the
    true-peak limiter, with the limiter's delay taken out so that output sample
    n comes from input sample n and the output is exactly as long as the input.

    Feed it the whole file in blocks through process(), then call flush() until
    it returns nothing: the first getLatencySamples() samples of the file come
    out only after that many have gone in, and the last ones only at flush().
    Samples that are not finite (NaN, infinity) are taken as silence. Nothing
    allocates after construction. */
class LevelCorrection final
{
public:
    /** `gain` and `ceiling` are linear; `totalLength` is the file's length in
        samples. */
    LevelCorrection (int numChannels, double sampleRate, float gain, float ceiling, std::int64_t totalLength);

    /** With the limiter's detector readings taken beforehand (PeakReadings,
        over the audio before the gain): process() is then given each block's
        readings, and flush() takes the readings after the end from `tail`,
        which must hold TruePeakLimiter::latencyFor (sampleRate) of them. */
    LevelCorrection (int numChannels, double sampleRate, float gain, float ceiling, std::int64_t totalLength,
                     std::vector<float> tail);

    /** The part of a block that holds output samples. */
    struct Span
    {
        int start = 0;
        int count = 0;
    };

    /** Corrects the first numSamples of each of the numChannels channels in
        place and returns where in them the output is: none at first (the
        limiter's look-ahead), the whole block later. */
    Span process (float* const* channels, int numSamples) noexcept;

    /** The same with the detector's readings of these samples before the
        gain, when constructed with a tail of readings. */
    Span process (float* const* channels, int numSamples, const float* readings) noexcept;

    /** After the last block: puts the file's next output samples into the
        buffer, at most its length at a time; a count of 0 when every output
        sample has come out. The channels hold `capacity` samples each. */
    Span flush (float* const* channels, int capacity) noexcept;

    /** Whether the limiter lowered any sample. */
    bool hasLimited() const noexcept { return limiter.hasLimited(); }

    /** The limiter's lowest gain so far (1 when it lowered nothing), after the
        target's gain. */
    double getLowestLimiterGain() const noexcept { return limiter.getLowestGain(); }

    int getLatencySamples() const noexcept { return limiter.getLatencySamples(); }

private:
    Span run (float* const* channels, int numSamples, const float* readings) noexcept;

    const int numChannels;
    const float gain;
    const std::int64_t totalLength;
    TruePeakLimiter limiter;
    std::vector<float> tailReadings; // empty when the limiter reads peaks itself
    std::vector<float> scaledReadings; // a block's readings times the gain
    std::int64_t fed = 0; // samples into the limiter, the file's and the flush's zeros
};

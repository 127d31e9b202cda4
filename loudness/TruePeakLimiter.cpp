#include "TruePeakLimiter.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace
{
// Per-sample coefficient of a one-pole filter with this time constant.
double onePole (double seconds, double sampleRate)
{
    return 1.0 - std::exp (-1.0 / (seconds * sampleRate));
}

// The gain counts as limiting while it is down by more than 0.5 dB: the
// release slows down only for limiting that is heard.
const double limitingGain = std::pow (10.0, -0.5 / 20.0);

// Close enough to 1 to be 1: below float's resolution next to 1 (6e-8) the
// one-pole would otherwise creep towards 1 for ever without reaching it.
constexpr double settledBelowOne = 1.0e-6;

int lookAheadFor (double sampleRate)
{
    return std::max (1, (int) std::lround (TruePeakLimiter::lookAheadSeconds * sampleRate));
}
} // namespace

int TruePeakLimiter::latencyFor (double sampleRate) noexcept
{
    return TruePeakDetector::latency + lookAheadFor (sampleRate) - 1 + TruePeakDetector::reach;
}

void TruePeakLimiter::prepare (double sampleRate, int channels, float newCeiling)
{
    detector.prepare (channels, sampleRate);
    numChannels = std::clamp (channels, 1, TruePeakDetector::maxChannels);
    ceiling = (float) (newCeiling * std::pow (10.0, -safetyMarginDb / 20.0));

    lookAhead = lookAheadFor (sampleRate);

    // A peak's interval reads `reach` samples on either side: the hold keeps the
    // gain down over all of them once the ramp has brought it there.
    holdLength = lookAhead + 2 * TruePeakDetector::reach;
    latency = latencyFor (sampleRate);

    samplesPerSecond = sampleRate;
    releaseMemory = onePole (releaseMemorySeconds, sampleRate);

    holdQueue.assign ((size_t) holdLength, HoldEntry { 0, 1.0 });
    rampWindow.assign ((size_t) lookAhead, 1.0);
    delayLine.assign ((size_t) (numChannels * latency), 0.0f);
    peaks.assign (1024, 0.0f);
    reset();
}

void TruePeakLimiter::reset() noexcept
{
    detector.reset();
    holdFront = 0;
    holdSize = 0;
    sampleIndex = 0;
    released = 1.0;
    limitingShare = 0.0;
    std::fill (rampWindow.begin(), rampWindow.end(), 1.0);
    rampPosition = 0;
    rampSum = (double) lookAhead;
    rampSumSinceAdded = rampSum;
    rampBelowOne = 0;
    std::fill (delayLine.begin(), delayLine.end(), 0.0f);
    delayPosition = 0;
    limited = false;
    lowestGain = 1.0;
}

double TruePeakLimiter::nextGain (float peak) noexcept
{
    const double wanted = peak > ceiling ? (double) ceiling / (double) peak : 1.0;
    const auto capacity = (int) holdQueue.size();
    auto wrap = [capacity] (int index) { return index >= capacity ? index - capacity : index; };

    // Hold: the lowest wanted gain of the last holdLength samples. The entry
    // leaving the window goes first, so the ring never holds more than it has
    // room for; entries no lower than the new one can never be the lowest again.
    if (holdSize > 0 && holdQueue[(size_t) holdFront].index <= sampleIndex - holdLength)
    {
        holdFront = wrap (holdFront + 1);
        --holdSize;
    }

    while (holdSize > 0 && holdQueue[(size_t) wrap (holdFront + holdSize - 1)].gain >= wanted)
        --holdSize;

    holdQueue[(size_t) wrap (holdFront + holdSize)] = { sampleIndex, wanted };
    ++holdSize;
    ++sampleIndex;
    const double held = holdQueue[(size_t) holdFront].gain;

    // Release: down at once, up slowly, the more slowly the more of the last
    // second was limited. 1 / (time constant x rate) is the one-pole's
    // coefficient to within 0.03 % at the time constants used.
    if (held < released)
    {
        released = held;
    }
    else if (released < held)
    {
        const double timeConstant = fastReleaseSeconds + (slowReleaseSeconds - fastReleaseSeconds) * limitingShare;
        released += (held - released) / (timeConstant * samplesPerSecond);

        if (held == 1.0 && 1.0 - released < settledBelowOne)
            released = 1.0;
    }

    limitingShare += ((released < limitingGain ? 1.0 : 0.0) - limitingShare) * releaseMemory;

    // Ramp: the mean over the look-ahead, so every fall is spread over it.
    double& oldest = rampWindow[(size_t) rampPosition];
    rampBelowOne += (released < 1.0 ? 1 : 0) - (oldest < 1.0 ? 1 : 0);
    rampSum += released - oldest;
    oldest = released;
    rampPosition = rampPosition + 1 == lookAhead ? 0 : rampPosition + 1;

    if (rampBelowOne == 0)
    {
        // All ones: exactly 1, and no rounding carried on in the sum.
        rampSum = (double) lookAhead;
        rampSumSinceAdded = rampSum;
        return 1.0;
    }

    // A running sum that falls far below what it held keeps the rounding of its
    // larger past: after limiting by 60 dB or more that would be a wrong gain.
    // Each time it halves, it is added up again (at most some 50 times for a
    // fall from 1 to the smallest gains, so a few window lengths of work).
    if (rampSum < 0.5 * rampSumSinceAdded)
    {
        rampSum = 0.0;

        for (const double gain : rampWindow)
            rampSum += gain;

        rampSumSinceAdded = rampSum;
    }
    else if (rampSum > rampSumSinceAdded)
    {
        rampSumSinceAdded = rampSum;
    }

    limited = true;
    const double gain = std::min (1.0, rampSum / (double) lookAhead);
    lowestGain = std::min (lowestGain, gain);
    return gain;
}

int TruePeakLimiter::takeRestingRun (const float* readings, int numSamples) noexcept
{
    // At rest the hold holds one entry (the last sample's) or none, at 1.
    if (released != 1.0 || rampBelowOne != 0 || holdSize > 1
        || (holdSize == 1 && holdQueue[(size_t) holdFront].gain != 1.0))
        return 0;

    int count = 0;

    while (count < numSamples && ! (readings[count] > ceiling))
        ++count;

    if (count == 0)
        return 0;

    // What nextGain() does for each of them, without what stays put.
    for (int i = 0; i < count; ++i)
        limitingShare += (0.0 - limitingShare) * releaseMemory;

    holdQueue[(size_t) holdFront] = { sampleIndex + count - 1, 1.0 };
    holdSize = 1;
    sampleIndex += count;
    rampPosition = (int) ((rampPosition + count) % lookAhead);
    rampSum = (double) lookAhead;
    rampSumSinceAdded = rampSum;
    return count;
}

void TruePeakLimiter::process (float* const* channels, int numSamples, float* gains) noexcept
{
    for (int done = 0; done < numSamples;)
    {
        const int count = std::min ((int) peaks.size(), numSamples - done);
        float* chunk[TruePeakDetector::maxChannels] = {};

        for (int channel = 0; channel < numChannels; ++channel)
            chunk[channel] = channels[channel] + done;

        detector.process (chunk, count, peaks.data());
        processWithPeaks (chunk, peaks.data(), count, gains != nullptr ? gains + done : nullptr);
        done += count;
    }
}

void TruePeakLimiter::processWithPeaks (float* const* channels, const float* readings, int numSamples,
                                        float* gains) noexcept
{
    for (int i = 0; i < numSamples;)
    {
        // Most of a file passes at a gain of 1: only delayed.
        if (const int resting = takeRestingRun (readings + i, numSamples - i); resting > 0)
        {
            for (int channel = 0; channel < numChannels; ++channel)
            {
                float* const samples = channels[channel] + i;
                float* const line = delayLine.data() + (size_t) channel * (size_t) latency;
                int position = delayPosition;

                for (int j = 0; j < resting; ++j)
                {
                    std::swap (samples[j], line[position]);
                    position = position + 1 == latency ? 0 : position + 1;
                }
            }

            delayPosition = (int) ((delayPosition + resting) % latency);

            if (gains != nullptr)
                std::fill (gains + i, gains + i + resting, 1.0f);

            i += resting;
            continue;
        }

        const auto gain = (float) nextGain (readings[i]);

        for (int channel = 0; channel < numChannels; ++channel)
        {
            float& sample = channels[channel][i];
            float& delayed = delayLine[(size_t) (channel * latency + delayPosition)];
            const float input = sample;
            sample = delayed * gain;
            delayed = input;
        }

        delayPosition = delayPosition + 1 == latency ? 0 : delayPosition + 1;

        if (gains != nullptr)
            gains[i] = gain;

        ++i;
    }
}

void TruePeakLimiter::gainsOnly (const float* readings, int numSamples, float* gains) noexcept
{
    for (int i = 0; i < numSamples;)
    {
        if (const int resting = takeRestingRun (readings + i, numSamples - i); resting > 0)
        {
            std::fill (gains + i, gains + i + resting, 1.0f);
            i += resting;
            continue;
        }

        gains[i] = (float) nextGain (readings[i]);
        ++i;
    }
}

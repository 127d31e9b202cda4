/*
 * Builds the interpolators' taps once in prepare(), then runs them over chunks in process(). Each
 * channel keeps a line of history followed by the current chunk. Every lane in use is a short FIR
 * over that line, and each frame's peak is the highest magnitude over channels and lanes. Call
 * prepare() before process(); reset() zeroes the history without reallocating.
 */
#include "TruePeakDetector.h"

#include <algorithm>
#include <cmath>

namespace
{
const double pi = std::acos (-1.0);

double sinc (double x)
{
    return x == 0.0 ? 1.0 : std::sin (pi * x) / (pi * x);
}

double besselI0 (double x)
{
    // The power series of I0, summing ((x/2)^k / k!)^2 for k below 40. The arguments here are at
    // most beta, 5.
    double sum = 1.0, term = 1.0;

    for (int k = 1; k < 40; ++k)
    {
        term *= (x * 0.5) * (x * 0.5) / ((double) k * (double) k);
        sum += term;
    }

    return sum;
}

// The window's middle sample, whose interval is read.
constexpr int middle = TruePeakDetector::latency - 1;

// Distance in samples from tap `tap` to the point `phase / factor` after the
// middle sample.
double distance (int tap, int phase, int factor)
{
    // With middle 11, tap 11, phase 2 and factor 4, the distance is 0.5: halfway to the next
    // sample.
    return (double) (middle - tap) + (double) phase / (double) factor;
}
} // namespace

void TruePeakDetector::prepare (int channels, double sampleRate)
{
    numChannels = std::clamp (channels, 1, maxChannels);
    double taps[numLanes][windowLength] = {};

    // Reconstruction: Kaiser-windowed sinc over +-8 samples, 4x, unity at DC.
    constexpr int factor = 4;
    constexpr double beta = 5.0, halfWidth = 8.0;

    for (int phase = 1; phase < factor; ++phase)
    {
        double sum = 0.0;

        for (int tap = 0; tap < windowLength; ++tap)
        {
            const double d = distance (tap, phase, factor);

            // Taps 8 or more samples away stay zero.
            if (std::abs (d) < halfWidth)
            {
                const double ratio = d / halfWidth;
                taps[phase][tap] = sinc (d) * besselI0 (beta * std::sqrt (1.0 - ratio * ratio)) / besselI0 (beta);
                sum += taps[phase][tap];
            }
        }

        // Dividing by the sum makes each phase's taps add up to 1, so a constant input reads
        // exactly its level.
        for (double& tap : taps[phase])
            tap /= sum;
    }

    // The meter's: 49 taps at the oversampled rate, Hann-windowed, not scaled.
    const int meterFactor = sampleRate < 96000.0 ? 4 : (sampleRate < 192000.0 ? 2 : 0);
    constexpr int meterHalfTaps = 24;

    for (int phase = 1; phase < meterFactor; ++phase)
    {
        for (int tap = 0; tap < windowLength; ++tap)
        {
            // Distance times factor: with factor 4, a distance of 0.25 samples is 1 oversampled
            // tap.
            const double offset = distance (tap, phase, meterFactor) * meterFactor; // in oversampled taps

            if (std::abs (offset) < meterHalfTaps)
                taps[4 + phase][tap] = sinc (offset / meterFactor) * 0.5 * (1.0 + std::cos (pi * offset / meterHalfTaps));
        }
    }

    // Lane 0, the sample itself, needs no filter.
    lanes.clear();

    for (int lane = 1; lane < numLanes; ++lane)
    {
        Lane entry {};
        // Starting firstTap high and endTap at 0 leaves endTap at 0 for an all-zero lane, such as
        // lane 4 or an unused meter phase, so the check below drops it.
        entry.firstTap = windowLength;
        entry.endTap = 0;

        for (int tap = 0; tap < windowLength; ++tap)
        {
            entry.taps[tap] = (float) taps[lane][tap];

            if (entry.taps[tap] != 0.0f)
            {
                entry.firstTap = std::min (entry.firstTap, tap);
                entry.endTap = tap + 1;
            }
        }

        if (entry.endTap > 0)
            lanes.push_back (entry);
    }

    // Each line holds 23 history samples plus a 256-frame chunk, 279 in all.
    lines.assign ((size_t) numChannels, std::vector<float> ((size_t) (windowLength - 1 + chunkLength)));
    interpolated.assign ((size_t) chunkLength, 0.0f);
    reset();
}

void TruePeakDetector::reset() noexcept
{
    for (auto& line : lines)
        std::fill (line.begin(), line.end(), 0.0f);
}

void TruePeakDetector::process (const float* const* channels, int numFrames, float* peaks) noexcept
{
    for (int done = 0; done < numFrames; done += chunkLength)
    {
        const float* chunk[maxChannels] = {};

        for (int channel = 0; channel < numChannels; ++channel)
            chunk[channel] = channels[channel] + done;

        // Chunks of at most chunkLength, the size the buffers were given in prepare().
        processChunk (chunk, std::min (chunkLength, numFrames - done), peaks + done);
    }
}

void TruePeakDetector::processChunk (const float* const* channels, int numFrames, float* peaks) noexcept
{
    constexpr int history = windowLength - 1;
    // Cleared once, then raised by each channel and lane, so the peak covers all channels.
    std::fill (peaks, peaks + numFrames, 0.0f);

    for (int channel = 0; channel < numChannels; ++channel)
    {
        // Frame n's window is line[n] to line[n + windowLength - 1], its newest
        // sample the chunk's frame n, its middle one `latency` frames older.
        float* line = lines[(size_t) channel].data();
        std::copy (channels[channel], channels[channel] + numFrames, line + history);

        for (int n = 0; n < numFrames; ++n)
            peaks[n] = std::max (peaks[n], std::abs (line[n + middle]));

        for (const auto& lane : lanes)
        {
            float* sums = interpolated.data();
            std::fill (sums, sums + numFrames, 0.0f);

            for (int tap = lane.firstTap; tap < lane.endTap; ++tap)
            {
                const float coefficient = lane.taps[tap];
                // samples[n] is line[n + tap], so sums[n] is this lane's FIR over frame n's
                // window.
                const float* samples = line + tap;

                for (int n = 0; n < numFrames; ++n)
                    sums[n] += coefficient * samples[n];
            }

            for (int n = 0; n < numFrames; ++n)
                peaks[n] = std::max (peaks[n], std::abs (sums[n]));
        }

        // The chunk's last samples are the next chunk's history.
        std::copy (line + numFrames, line + numFrames + history, line);
    }
}

#include "LevelCorrection.h"

#include <algorithm>
#include <cmath>

LevelCorrection::LevelCorrection (int channels, double sampleRate, float gainToApply, float ceiling, std::int64_t length)
    : LevelCorrection (channels, sampleRate, gainToApply, ceiling, length, {})
{
}

LevelCorrection::LevelCorrection (int channels, double sampleRate, float gainToApply, float ceiling, std::int64_t length,
                                  std::vector<float> tail)
    : numChannels (channels), gain (gainToApply), totalLength (length), tailReadings (std::move (tail)),
      scaledReadings (tailReadings.empty() ? 0 : 1024)
{
    limiter.prepare (sampleRate, numChannels, ceiling);
}

LevelCorrection::Span LevelCorrection::process (float* const* channels, int numSamples) noexcept
{
    return process (channels, numSamples, nullptr);
}

LevelCorrection::Span LevelCorrection::process (float* const* channels, int numSamples, const float* readings) noexcept
{
    for (int channel = 0; channel < numChannels; ++channel)
    {
        float* samples = channels[channel];

        for (int i = 0; i < numSamples; ++i)
            samples[i] = std::isfinite (samples[i]) ? samples[i] * gain : 0.0f;
    }

    return run (channels, numSamples, readings);
}

LevelCorrection::Span LevelCorrection::flush (float* const* channels, int capacity) noexcept
{
    // Zeros push the last samples out of the limiter's delay. A file shorter
    // than the delay may need a few blocks of them before its first sample.
    for (;;)
    {
        const auto left = totalLength + getLatencySamples() - fed;
        const int numSamples = (int) std::clamp (left, (std::int64_t) 0, (std::int64_t) capacity);

        if (numSamples == 0)
            return {};

        for (int channel = 0; channel < numChannels; ++channel)
            std::fill (channels[channel], channels[channel] + numSamples, 0.0f);

        const auto afterEnd = (size_t) (fed - totalLength);

        if (const auto span = run (channels, numSamples, tailReadings.empty() ? nullptr : tailReadings.data() + afterEnd);
            span.count > 0)
            return span;
    }
}

LevelCorrection::Span LevelCorrection::run (float* const* channels, int numSamples, const float* readings) noexcept
{
    if (readings == nullptr)
    {
        limiter.process (channels, numSamples);
    }
    else
    {
        // Readings before the gain, scaled as the samples were.
        for (int done = 0; done < numSamples;)
        {
            const int count = std::min ((int) scaledReadings.size(), numSamples - done);

            for (int i = 0; i < count; ++i)
                scaledReadings[(size_t) i] = readings[done + i] * gain;

            float* from[TruePeakDetector::maxChannels] = {};

            for (int channel = 0; channel < numChannels; ++channel)
                from[channel] = channels[channel] + done;

            limiter.processWithPeaks (from, scaledReadings.data(), count);

            done += count;
        }
    }

    // What comes out at feed position f is the file's sample f - latency.
    const auto firstOut = fed - getLatencySamples();
    fed += numSamples;

    const auto start = std::clamp (-firstOut, (std::int64_t) 0, (std::int64_t) numSamples);
    const auto end = std::clamp (totalLength - firstOut, (std::int64_t) 0, (std::int64_t) numSamples);
    return { (int) start, (int) std::max ((std::int64_t) 0, end - start) };
}

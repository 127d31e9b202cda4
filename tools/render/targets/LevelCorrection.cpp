#include "LevelCorrection.h"

#include <cmath>

LevelCorrection::LevelCorrection (int numChannels, double sampleRate, float gainToApply, float ceiling,
                                  juce::int64 length)
    : LevelCorrection (numChannels, sampleRate, gainToApply, ceiling, length, {})
{
}

LevelCorrection::LevelCorrection (int numChannels, double sampleRate, float gainToApply, float ceiling,
                                  juce::int64 length, std::vector<float> tail)
    : gain (gainToApply), totalLength (length), tailReadings (std::move (tail)),
      scaledReadings (tailReadings.empty() ? 0 : 1024)
{
    limiter.prepare (sampleRate, numChannels, ceiling);
    jassert (tailReadings.empty() || (int) tailReadings.size() == limiter.getLatencySamples());
}

LevelCorrection::Span LevelCorrection::process (juce::AudioBuffer<float>& buffer, int numSamples) noexcept
{
    return process (buffer, numSamples, nullptr);
}

LevelCorrection::Span LevelCorrection::process (juce::AudioBuffer<float>& buffer, int numSamples,
                                                const float* readings) noexcept
{
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
    {
        float* samples = buffer.getWritePointer (channel);

        for (int i = 0; i < numSamples; ++i)
            samples[i] = std::isfinite (samples[i]) ? samples[i] * gain : 0.0f;
    }

    return run (buffer, numSamples, readings);
}

LevelCorrection::Span LevelCorrection::flush (juce::AudioBuffer<float>& buffer) noexcept
{
    // Zeros push the last samples out of the limiter's delay. A file shorter
    // than the delay may need a few blocks of them before its first sample.
    for (;;)
    {
        const auto left = totalLength + getLatencySamples() - fed;
        const int numSamples = (int) juce::jlimit ((juce::int64) 0, (juce::int64) buffer.getNumSamples(), left);

        if (numSamples == 0)
            return {};

        buffer.clear (0, numSamples);
        const auto afterEnd = (size_t) (fed - totalLength);

        if (const auto span = run (buffer, numSamples, tailReadings.empty() ? nullptr : tailReadings.data() + afterEnd);
            span.count > 0)
            return span;
    }
}

LevelCorrection::Span LevelCorrection::run (juce::AudioBuffer<float>& buffer, int numSamples,
                                            const float* readings) noexcept
{
    if (readings == nullptr)
    {
        limiter.process (buffer.getArrayOfWritePointers(), numSamples);
    }
    else
    {
        // Readings before the gain, scaled as the samples were.
        for (int done = 0; done < numSamples;)
        {
            const int count = juce::jmin ((int) scaledReadings.size(), numSamples - done);

            for (int i = 0; i < count; ++i)
                scaledReadings[(size_t) i] = readings[done + i] * gain;

            float* channels[TruePeakDetector::maxChannels] = {};

            for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
                channels[channel] = buffer.getWritePointer (channel, done);

            limiter.processWithPeaks (channels, scaledReadings.data(), count);

            done += count;
        }
    }

    // What comes out at feed position f is the file's sample f - latency.
    const auto firstOut = fed - getLatencySamples();
    fed += numSamples;

    const auto start = juce::jlimit ((juce::int64) 0, (juce::int64) numSamples, -firstOut);
    const auto end = juce::jlimit ((juce::int64) 0, (juce::int64) numSamples, totalLength - firstOut);
    return { (int) start, (int) juce::jmax ((juce::int64) 0, end - start) };
}

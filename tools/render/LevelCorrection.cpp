#include "LevelCorrection.h"

#include <cmath>

LevelCorrection::LevelCorrection (int numChannels, double sampleRate, float gainToApply, float ceiling,
                                  juce::int64 length)
    : gain (gainToApply), totalLength (length)
{
    limiter.prepare (sampleRate, numChannels, ceiling);
}

LevelCorrection::Span LevelCorrection::process (juce::AudioBuffer<float>& buffer, int numSamples) noexcept
{
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
    {
        float* samples = buffer.getWritePointer (channel);

        for (int i = 0; i < numSamples; ++i)
            samples[i] = std::isfinite (samples[i]) ? samples[i] * gain : 0.0f;
    }

    return run (buffer, numSamples);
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

        if (const auto span = run (buffer, numSamples); span.count > 0)
            return span;
    }
}

LevelCorrection::Span LevelCorrection::run (juce::AudioBuffer<float>& buffer, int numSamples) noexcept
{
    limiter.process (buffer.getArrayOfWritePointers(), numSamples);

    // What comes out at feed position f is the file's sample f - latency.
    const auto firstOut = fed - getLatencySamples();
    fed += numSamples;

    const auto start = juce::jlimit ((juce::int64) 0, (juce::int64) numSamples, -firstOut);
    const auto end = juce::jlimit ((juce::int64) 0, (juce::int64) numSamples, totalLength - firstOut);
    return { (int) start, (int) juce::jmax ((juce::int64) 0, end - start) };
}

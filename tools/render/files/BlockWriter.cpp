#include "BlockWriter.h"

#include <cmath>

BlockWriter::BlockWriter (juce::AudioFormatWriter& writerToUse, bool isFloat, int bitsPerSample, int numChannels,
                          int maxBlockSize, bool withDither)
    : writer (writerToUse), floatingPoint (isFloat), bits (bitsPerSample), dither (withDither && ! isFloat),
      integers ((size_t) numChannels, std::vector<int> ((size_t) maxBlockSize))
{
    // The writer takes a null-terminated list of channels.
    for (const auto& channel : integers)
        channelPointers.push_back (channel.data());

    channelPointers.push_back (nullptr);

    // One generator per channel: the noise of a sample then depends only on its
    // place in the file, not on the block sizes.
    for (int channel = 0; channel < numChannels; ++channel)
        dithers.emplace_back (ditherSeed + (std::uint64_t) channel);
}

bool BlockWriter::write (juce::AudioBuffer<float>& buffer, int start, int numSamples)
{
    if (floatingPoint)
        return writer.writeFromAudioSampleBuffer (buffer, start, numSamples);

    const double scale = std::ldexp (1.0, bits - 1);

    for (size_t channel = 0; channel < integers.size(); ++channel)
    {
        float* samples = buffer.getWritePointer ((int) channel, start);
        auto& destination = integers[channel];

        for (int i = 0; i < numSamples; ++i)
        {
            // NaN has no integer: it becomes silence.
            double value = std::isnan (samples[i]) ? 0.0 : (double) samples[i] * scale;

            if (dither)
            {
                // Drawn for every sample, so each sample's noise stays put.
                const double noise = dithers[channel].next();

                if (value != 0.0)
                    value += noise;
            }

            const double step = juce::jlimit (-scale, scale - 1.0, std::round (value));
            samples[i] = (float) (step / scale);

            // The writer takes samples left-aligned in 32 bits.
            destination[(size_t) i] = (int) (juce::uint32) ((juce::uint64) (juce::int64) step << (32 - bits));
        }
    }

    return writer.write (channelPointers.data(), numSamples);
}

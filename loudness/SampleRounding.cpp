#include "SampleRounding.h"

#include <algorithm>
#include <cmath>

SampleRounding::SampleRounding (int numChannels, int bitsPerSample, bool withDither)
    : bits (bitsPerSample), scale (std::ldexp (1.0, bitsPerSample - 1)), dither (withDither)
{
    for (int channel = 0; channel < numChannels; ++channel)
        dithers.emplace_back (ditherSeed + (std::uint64_t) channel);
}

void SampleRounding::round (float* const* channels, int numSamples, int* const* leftAligned) noexcept
{
    for (size_t channel = 0; channel < dithers.size(); ++channel)
    {
        float* samples = channels[channel];

        for (int i = 0; i < numSamples; ++i)
        {
            double value = std::isnan (samples[i]) ? 0.0 : (double) samples[i] * scale;

            if (dither)
            {
                // Drawn for every sample, so each sample's noise stays put.
                const double noise = dithers[channel].next();

                if (value != 0.0)
                    value += noise;
            }

            const double step = std::clamp (std::round (value), -scale, scale - 1.0);
            samples[i] = (float) (step / scale);

            if (leftAligned != nullptr)
                leftAligned[channel][i] = (int) (std::uint32_t) ((std::uint64_t) (std::int64_t) step << (32 - bits));
        }
    }
}

#include "GatedLoudness.h"

#include <algorithm>
#include <cmath>
#include <limits>

GatedLoudness::GatedLoudness (int channels, double sampleRate)
    : numChannels (channels),
      framesPer100ms (framesPer100msAt (sampleRate)),
      weighting (channels, sampleRate),
      finiteScratch ((size_t) channels, std::vector<float> (scratchFrames))
{
}

std::uint64_t GatedLoudness::framesPer100msAt (double sampleRate) noexcept
{
    return ((std::uint64_t) std::llround (sampleRate) + 5) / 10;
}

void GatedLoudness::addChannels (const float* const* channels, std::size_t numFrames)
{
    const auto stride = (std::size_t) numChannels;

    for (std::size_t done = 0; done < numFrames;)
    {
        const auto count = std::min (scratchFrames, numFrames - done);
        const float* finite[2] = {};

        for (std::size_t channel = 0; channel < stride; ++channel)
        {
            const float* samples = channels[channel] + done;
            finite[channel] = samples;

            if (! std::all_of (samples, samples + count, [] (float sample) { return std::isfinite (sample); }))
            {
                float* copy = finiteScratch[channel].data();

                for (std::size_t i = 0; i < count; ++i)
                    copy[i] = std::isfinite (samples[i]) ? samples[i] : 0.0f;

                finite[channel] = copy;
            }
        }

        weigh (finite, count);
        done += count;
    }
}

void GatedLoudness::weigh (const float* const* channels, std::size_t numFrames)
{
    // Stops at every 100 ms step, where a 400 ms gating block ends.
    for (std::size_t done = 0; done < numFrames;)
    {
        const auto toStep = framesPer100ms - framesFed % framesPer100ms;
        const auto count = (std::size_t) std::min<std::uint64_t> (numFrames - done, toStep);

        const float* from[KWeighting::maxChannels] = { channels[0] + done, channels[numChannels - 1] + done };
        stepSums[0] += weighting.sumOfSquares (from, count);

        framesFed += count;
        done += count;

        if (framesFed % framesPer100ms != 0)
            continue;

        if (keepingSteps)
            stepEnergies.push_back (stepSums[0]);

        if (framesFed >= 4 * framesPer100ms)
        {
            // Each channel at weight 1 (a mono file is one channel), as BS.1770
            // weighs left and right.
            gated.add ((stepSums[0] + stepSums[1] + stepSums[2] + stepSums[3]) / (double) (4 * framesPer100ms));
        }

        stepSums[3] = stepSums[2];
        stepSums[2] = stepSums[1];
        stepSums[1] = stepSums[0];
        stepSums[0] = 0.0;
    }
}

double GatedLoudness::getIntegratedLufs() const
{
    if (framesFed < 4 * framesPer100ms)
        return std::numeric_limits<double>::quiet_NaN();

    return gated.getIntegratedLufs();
}

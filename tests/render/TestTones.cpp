/*
 * Turns a list of tone stretches into blocks of at most blockSize frames and hands each block to
 * the sink, with the same value in every channel. One buffer per channel is allocated once and
 * overwritten block after block, so a sink that keeps samples must copy them before returning. The
 * sample index runs on across stretches, while each stretch's fade and frame count start again
 * from zero. The peak is tracked on the float values as they are sent out.
 */
#include "TestTones.h"

#include <algorithm>
#include <cmath>

namespace testtones
{
Stretch oneKilohertz (double seconds, double levelDbfs)
{
    // The level becomes a linear peak as 10^(dB / 20): -20 dBFS gives 0.1, and 0 dBFS gives 1.
    return { seconds, 1000.0, std::pow (10.0, levelDbfs / 20.0), 0.0 };
}

Stretch silence (double seconds)
{
    return { seconds, 1000.0, 0.0, 0.0 };
}

float generate (const std::vector<Stretch>& stretches, int numChannels, double sampleRate, int blockSize,
                const BlockSink& sink)
{
    const double twoPi = 2.0 * std::acos (-1.0);
    std::vector<std::vector<float>> channels ((size_t) numChannels, std::vector<float> ((size_t) blockSize));
    std::vector<const float*> pointers;

    for (const auto& channel : channels)
        pointers.push_back (channel.data());

    long long sampleIndex = 0;
    float peak = 0.0f;

    for (const auto& stretch : stretches)
    {
        const auto numFrames = (long long) std::llround (stretch.seconds * sampleRate);
        const double phase = stretch.phaseDegrees * twoPi / 360.0;

        for (long long done = 0; done < numFrames;)
        {
            const int count = (int) std::min<long long> (blockSize, numFrames - done);

            for (int i = 0; i < count; ++i)
            {
                // The index modulo one period keeps the argument small and exact.
                const double cycles = std::fmod ((double) (sampleIndex + i) * stretch.frequency, sampleRate) / sampleRate;
                // elapsed restarts at 0 in each stretch, so a fade-in runs from that stretch's own
                // start.
                const double elapsed = (double) (done + i) / sampleRate;
                const double fade = elapsed < stretch.fadeInSeconds
                                        ? 0.5 - 0.5 * std::cos (twoPi * 0.5 * elapsed / stretch.fadeInSeconds)
                                        : 1.0;
                const auto value = (float) (fade * stretch.amplitude * std::sin (twoPi * cycles + phase));
                peak = std::max (peak, std::abs (value));

                for (auto& channel : channels)
                    channel[(size_t) i] = value;
            }

            sink (pointers.data(), numChannels, count);
            sampleIndex += count;
            done += count;
        }
    }

    return peak;
}
} // namespace testtones

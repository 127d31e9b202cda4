#include "TestSignals.h"

#include <algorithm>
#include <cmath>

namespace testsignals
{
std::vector<std::vector<float>> tone (int numChannels, double sampleRate, double frequency,
                                      const std::vector<Segment>& segments, double phaseDegrees)
{
    const double pi = std::acos (-1.0);
    std::vector<float> samples;

    for (const auto& segment : segments)
    {
        const double amplitude = std::pow (10.0, segment.levelDbfs / 20.0);
        const auto end = samples.size() + (std::size_t) std::llround (segment.seconds * sampleRate);

        // The phase from the start of the tone, so a level step keeps it.
        for (auto i = samples.size(); i < end; ++i)
            samples.push_back ((float) (amplitude * std::sin (2.0 * pi * frequency * (double) i / sampleRate
                                                              + phaseDegrees * pi / 180.0)));
    }

    const auto fadeLength = std::min (samples.size() / 2, (std::size_t) std::llround (0.005 * sampleRate));

    for (std::size_t i = 0; i < fadeLength; ++i)
    {
        const auto gain = (float) (0.5 - 0.5 * std::cos (pi * (double) i / (double) fadeLength));
        samples[i] *= gain;
        samples[samples.size() - 1 - i] *= gain;
    }

    return std::vector<std::vector<float>> ((std::size_t) numChannels, samples);
}
} // namespace testsignals

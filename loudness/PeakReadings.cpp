#include "PeakReadings.h"

#include "TruePeakLimiter.h"

#include <cmath>

PeakReadings::PeakReadings (int channels, double rate, int maxFrames)
    : numChannels (channels), sampleRate (rate), finite ((size_t) channels, std::vector<float> ((size_t) maxFrames))
{
    detector.prepare (numChannels, sampleRate);
}

void PeakReadings::read (const float* const* channels, int numFrames, float* readings) noexcept
{
    const float* blocks[TruePeakDetector::maxChannels] = {};

    for (int channel = 0; channel < numChannels; ++channel)
    {
        float* samples = finite[(size_t) channel].data();

        for (int i = 0; i < numFrames; ++i)
            samples[i] = std::isfinite (channels[channel][i]) ? channels[channel][i] : 0.0f;

        blocks[channel] = samples;
    }

    detector.process (blocks, numFrames, readings);
}

std::vector<float> PeakReadings::readTail()
{
    std::vector<float> tail ((size_t) TruePeakLimiter::latencyFor (sampleRate));
    const std::vector<float> silence (tail.size());
    const float* blocks[TruePeakDetector::maxChannels] = { silence.data(), silence.data() };
    detector.process (blocks, (int) tail.size(), tail.data());
    return tail;
}

#include "LimitedEnergy.h"

#include "TruePeakLimiter.h"

#include <algorithm>
#include <cmath>

namespace LimitedEnergy
{
std::vector<double> stepRatios (const SpooledAudio& spooled, int numChannels, std::int64_t totalLength, double sampleRate,
                                const std::vector<float>& tail, float gain, float ceiling, std::uint64_t framesPerStep,
                                const std::function<bool (std::int64_t frames)>& waitUntil)
{
    constexpr int chunkLength = 16384;
    const auto spool = spooled.openReader (chunkLength);

    if (spool == nullptr || framesPerStep == 0)
        return {};

    TruePeakLimiter limiter;
    limiter.prepare (sampleRate, numChannels, ceiling);
    const int latency = limiter.getLatencySamples();

    // Each gain applies to the frame fed `latency` frames before it: their
    // energies wait that long here, as the audio in the limiter's delay.
    std::vector<double> delayed ((size_t) latency);
    size_t delayPosition = 0;

    std::vector<float> chunk ((size_t) (numChannels + 1) * chunkLength);
    float* chunkChannels[TruePeakDetector::maxChannels + 1] = {};

    for (int channel = 0; channel <= numChannels; ++channel)
        chunkChannels[channel] = chunk.data() + (size_t) channel * chunkLength;
    std::vector<float> readings ((size_t) chunkLength), gains ((size_t) chunkLength);

    const auto wholeSteps = (std::uint64_t) totalLength / framesPerStep;
    std::vector<double> ratios;
    ratios.reserve ((size_t) wholeSteps);
    // Of the step under way, before the gain (the same for both: the ratio is
    // the limiter's alone).
    double limited = 0.0, unlimited = 0.0;
    std::uint64_t fedFrames = 0, inStep = 0;

    auto feed = [&] (const float* const* channels, const float* unscaled, int count)
    {
        for (int i = 0; i < count; ++i)
            readings[(size_t) i] = unscaled[i] * gain;

        limiter.gainsOnly (readings.data(), count, gains.data());

        for (int i = 0; i < count; ++i)
        {
            double frameEnergy = 0.0;

            for (int channel = 0; channel < (channels != nullptr ? numChannels : 0); ++channel)
            {
                const float sample = channels[channel][i];
                frameEnergy += std::isfinite (sample) ? (double) sample * (double) sample : 0.0;
            }

            // The frame leaving the delay now: the first `latency` feeds push
            // out only the delay's initial silence.
            const double leaving = delayed[delayPosition];
            delayed[delayPosition] = frameEnergy;
            delayPosition = delayPosition + 1 == delayed.size() ? 0 : delayPosition + 1;

            if (fedFrames++ < (std::uint64_t) latency || ratios.size() == wholeSteps)
                continue;

            const double limiterGain = (double) gains[(size_t) i];
            unlimited += leaving;
            limited += limiterGain * limiterGain * leaving;

            if (++inStep == framesPerStep)
            {
                ratios.push_back (unlimited > 0.0 ? limited / unlimited : 1.0);
                limited = unlimited = 0.0;
                inStep = 0;
            }
        }
    };

    for (std::int64_t position = 0; position < totalLength;)
    {
        const int count = (int) std::min ((std::int64_t) chunkLength, totalLength - position);

        if ((waitUntil && ! waitUntil (position + count)) || ! spool->read (chunkChannels, count))
            return {};

        feed (chunkChannels, chunkChannels[numChannels], count);
        position += count;
    }

    // Silence after the end brings the last frames out of the delay.
    if (waitUntil && ! waitUntil (totalLength))
        return {};

    for (int done = 0; done < latency;)
    {
        const int count = std::min (chunkLength, latency - done);
        feed (nullptr, tail.data() + done, count);
        done += count;
    }

    return ratios;
}
} // namespace LimitedEnergy

/*
 * Works out the energy a spool's audio would have after a gain and the true-peak limiter, without
 * making that audio. The spool is read in chunks of up to 16384 frames. Its last channel's
 * readings are scaled by the gain and fed to a limiter that computes only its per-frame gains.
 * Meanwhile each frame's energy over the audio channels waits in a ring as long as the limiter's
 * latency. Each gain then weights the energy of the frame it applies to, and the tail's readings
 * drive the silence that empties the ring.
 */
#include "LimitedEnergy.h"

#include "FloatSpool.h"
#include "TruePeakLimiter.h"

#include <cmath>
#include <limits>

namespace LimitedEnergy
{
double of (const juce::File& spoolFile, int numChannels, juce::int64 totalLength, double sampleRate,
           const std::vector<float>& tail, float gain, float ceiling)
{
    constexpr int chunkLength = 16384;
    // The reader takes numChannels + 1 channels, the audio followed by the readings, so the
    // readings are the channel at index numChannels.
    FloatSpool::Reader spool (spoolFile, numChannels + 1, chunkLength);

    if (! spool.openedOk())
        return std::numeric_limits<double>::quiet_NaN();

    TruePeakLimiter limiter;
    limiter.prepare (sampleRate, numChannels, ceiling);
    const int latency = limiter.getLatencySamples();

    // Each gain applies to the frame fed `latency` frames before it: their
    // energies wait that long here, as the audio in the limiter's delay.
    std::vector<double> delayed ((size_t) latency);
    // The ring starts at zero, so the first `latency` gains weight silence, which stands for what
    // lies before the file's first frame.
    size_t delayPosition = 0;

    juce::AudioBuffer<float> chunk (numChannels + 1, chunkLength);
    std::vector<float> readings ((size_t) chunkLength), gains ((size_t) chunkLength);
    double energy = 0.0;

    auto feed = [&] (const float* const* channels, const float* unscaled, int count)
    {
        for (int i = 0; i < count; ++i)
            readings[(size_t) i] = unscaled[i] * gain;

        limiter.gainsOnly (readings.data(), count, gains.data());

        for (int i = 0; i < count; ++i)
        {
            double frameEnergy = 0.0;

            // With null channels, as for the tail, no channel is summed and each frame's energy is
            // zero.
            for (int channel = 0; channel < (channels != nullptr ? numChannels : 0); ++channel)
            {
                const float sample = channels[channel][i];
                frameEnergy += std::isfinite (sample) ? (double) sample * (double) sample : 0.0;
            }

            const double applied = (double) gain * (double) gains[(size_t) i];
            // The oldest slot is read before it is overwritten. For example, with a latency of 2,
            // the gain computed while feeding frame 5 multiplies the energy stored for frame 3.
            energy += applied * applied * delayed[delayPosition];
            delayed[delayPosition] = frameEnergy;
            delayPosition = delayPosition + 1 == delayed.size() ? 0 : delayPosition + 1;
        }
    };

    for (juce::int64 position = 0; position < totalLength;)
    {
        const int count = (int) juce::jmin ((juce::int64) chunkLength, totalLength - position);

        // A failed read gives NaN rather than a partial energy.
        if (! spool.read (chunk, 0, count))
            return std::numeric_limits<double>::quiet_NaN();

        feed (chunk.getArrayOfReadPointers(), chunk.getReadPointer (numChannels), count);
        position += count;
    }

    // Silence after the end brings the last frames out of the delay.
    for (int done = 0; done < latency;)
    {
        const int count = juce::jmin (chunkLength, latency - done);
        // `tail` must hold at least `latency` readings; its values drive the limiter's last gains
        // while the frames still in the ring come out.
        feed (nullptr, tail.data() + done, count);
        done += count;
    }

    return energy;
}
} // namespace LimitedEnergy

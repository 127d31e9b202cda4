/*
 * Generates seeded, repeatable test signals, each starting from all-zero channels of
 * llround(seconds * sampleRate) frames. These are speech-like words of harmonic or noisy syllables
 * scaled to a given peak, a noise bed with alternating clicks, and a tone at a quarter of the
 * sample rate. addBursts mixes repeated bursts into an existing signal.
 */
#include "TestSpeech.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace testspeech
{
namespace
{
const double twoPi = 2.0 * std::acos (-1.0);

std::vector<std::vector<float>> silence (int numChannels, double sampleRate, double seconds)
{
    // 5.3 seconds at 48000 Hz rounds to 254400 frames per channel.
    return std::vector<std::vector<float>> ((size_t) numChannels,
                                            std::vector<float> ((size_t) std::llround (seconds * sampleRate)));
}

void scaleToPeak (std::vector<std::vector<float>>& signal, double peak)
{
    float highest = 0.0f;

    for (const auto& channel : signal)
        for (const float sample : channel)
            highest = std::max (highest, std::abs (sample));

    // One factor for all channels keeps their balance; an all-zero signal is left as it is rather
    // than divided by zero.
    if (highest > 0.0f)
        for (auto& channel : signal)
            for (float& sample : channel)
                sample = (float) (sample * peak / highest);
}
} // namespace

std::vector<std::vector<float>> speech (int numChannels, double sampleRate, double seconds, double peak, unsigned seed)
{
    auto signal = silence (numChannels, sampleRate, seconds);
    const auto length = (long) signal[0].size();
    std::mt19937 random (seed);
    std::uniform_real_distribution<double> uniform (0.0, 1.0);
    std::normal_distribution<double> gauss;

    // The first 0.2 seconds stay silent, which is 9600 frames at 48 kHz.
    long position = (long) (0.2 * sampleRate);

    while (position < length)
    {
        // A word of one to four syllables.
        const int syllables = 1 + (int) (uniform (random) * 4.0);

        for (int s = 0; s < syllables && position < length; ++s)
        {
            // Each syllable lasts 80-300 ms and is voiced three times in four, with a level of
            // 0.3-1 and a fundamental of 100-220 Hz gliding by up to ±20% by its end.
            const double duration = 0.08 + 0.22 * uniform (random);
            const bool voiced = uniform (random) < 0.75;
            const double level = 0.3 + 0.7 * uniform (random);
            const double fundamental = 100.0 + 120.0 * uniform (random);
            const double glide = (uniform (random) - 0.5) * 0.4; // of the fundamental, over the syllable
            const auto count = (long) (duration * sampleRate);
            double phase = 0.0, previousNoise = 0.0;

            for (long i = 0; i < count && position + i < length; ++i)
            {
                const double t = (double) i / (double) count;
                // Quick rise, slower fall and a short fade, as a spoken syllable.
                const double rise = std::sin (0.25 * twoPi * std::min (1.0, t / 0.15));
                // The rise reaches 1 at 15% of the syllable, the level then falls linearly to 40%,
                // and the last 5% fades to zero.
                const double envelope = level * rise * (1.0 - 0.6 * t) * std::min (1.0, (1.0 - t) * 20.0);
                double value = 0.0;

                if (voiced)
                {
                    // Phase accumulates from the instantaneous frequency, so the glide changes
                    // pitch without jumps in the waveform.
                    phase += twoPi * fundamental * (1.0 + glide * t) / sampleRate;

                    for (int harmonic = 1; harmonic <= 24; ++harmonic)
                    {
                        // A rough formant near 500 Hz and another near 1.5 kHz.
                        const double frequency = harmonic * fundamental;
                        const double formants = 1.0 / (1.0 + std::pow ((frequency - 500.0) / 300.0, 2.0))
                                                + 0.5 / (1.0 + std::pow ((frequency - 1500.0) / 500.0, 2.0));
                        // Each harmonic's amplitude is its formant weight divided by its number.
                        value += formants / harmonic * std::sin (harmonic * phase);
                    }
                }
                else
                {
                    // A fricative: noise tilted towards the highs.
                    const double noise = gauss (random);
                    // Subtracting 0.7 of the previous noise sample tilts the spectrum upwards;
                    // previousNoise restarts at zero in every syllable.
                    value = 0.4 * (noise - 0.7 * previousNoise);
                    previousNoise = noise;
                }

                // The second microphone a little further away, with its own noise.
                signal[0][(size_t) (position + i)] = (float) (envelope * value);

                // Only channels 0 and 1 are written, and any further channels stay silent. The
                // second channel's extra gaussian draws also shift every later random value, so
                // with the same seed a stereo signal's first channel differs from a mono one.
                if (numChannels == 2)
                    signal[1][(size_t) (position + i)] = (float) (envelope * (0.85 * value + 0.02 * gauss (random)));
            }

            // Each syllable is followed by 20-80 ms of silence; a syllable cut off at the end
            // still moves position past length, which ends both loops.
            position += count + (long) ((0.02 + 0.06 * uniform (random)) * sampleRate);
        }

        // Between words, and now and then the longer pause of a phrase's end.
        position += (long) ((uniform (random) < 0.25 ? 0.4 + 0.4 * uniform (random) : 0.08 + 0.15 * uniform (random))
                            * sampleRate);
    }

    // Scaling last makes peak the highest absolute sample over all channels.
    scaleToPeak (signal, peak);
    return signal;
}

std::vector<std::vector<float>> clicksOnBed (int numChannels, double sampleRate, double seconds, double bedLevel,
                                             double clickLevel, unsigned seed)
{
    auto signal = silence (numChannels, sampleRate, seconds);
    std::mt19937 random (seed);
    std::uniform_real_distribution<double> uniform (-1.0, 1.0);
    // A click comes every 0.7 s from 0.35 s on (frames 16800, 50400, … at 48 kHz), alternating
    // positive and negative and replacing the bed sample. Each channel draws its own bed but
    // shares the click positions.
    const auto every = (size_t) std::llround (0.7 * sampleRate);

    for (auto& channel : signal)
    {
        for (size_t i = 0; i < channel.size(); ++i)
            channel[i] = (float) (bedLevel * uniform (random));

        for (size_t i = every / 2, n = 0; i < channel.size(); i += every, ++n)
            channel[i] = (float) (n % 2 == 0 ? clickLevel : -clickLevel);
    }

    return signal;
}

std::vector<std::vector<float>> quarterRateTone (int numChannels, double sampleRate, double seconds, double amplitude)
{
    auto signal = silence (numChannels, sampleRate, seconds);
    // The samples sit at 45° of phase, so their peak is amplitude / √2 while the sine through them
    // peaks at amplitude between samples.
    const auto value = (float) (amplitude / std::sqrt (2.0));

    // sin (pi/2 n + pi/4): +, +, -, - times amplitude / sqrt 2.
    for (auto& channel : signal)
        for (size_t i = 0; i < channel.size(); ++i)
            channel[i] = i % 4 < 2 ? value : -value;

    return signal;
}

void addBursts (std::vector<std::vector<float>>& signal, const std::vector<std::vector<float>>& burst, double sampleRate,
                double everySeconds)
{
    // Bursts start at every/3 and repeat every every frames. They are added onto what is there and
    // cut off at the end, and burst needs at least as many channels as signal.
    const auto every = (size_t) std::llround (everySeconds * sampleRate);

    for (size_t channel = 0; channel < signal.size(); ++channel)
        for (size_t start = every / 3; start < signal[channel].size(); start += every)
            for (size_t i = 0; i < burst[channel].size() && start + i < signal[channel].size(); ++i)
                signal[channel][start + i] += burst[channel][i];
}
} // namespace testspeech

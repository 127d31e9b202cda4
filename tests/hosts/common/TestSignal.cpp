#include "TestSignal.h"

#include <cmath>
#include <cstdint>

namespace
{
constexpr double twoPi = 6.283185307179586;

/** A small linear congruential generator: the same noise on every machine. */
class Noise
{
public:
    explicit Noise (std::uint32_t seed) : state (seed) {}

    /** Uniform in [-1, 1). */
    double next() noexcept
    {
        state = state * 1664525u + 1013904223u;
        return (double) (state >> 8) / 8388608.0 - 1.0;
    }

private:
    std::uint32_t state;
};

/** 0 outside a syllable, a raised cosine inside one. */
double syllableEnvelope (double t) noexcept
{
    constexpr double period = 0.25; // 180 ms voiced, 70 ms gap
    constexpr double voiced = 0.18;
    const double phase = std::fmod (t, period);
    return phase < voiced ? 0.5 - 0.5 * std::cos (twoPi * phase / voiced) : 0.0;
}
} // namespace

StereoAudio TestSignal::generate (double sampleRate, double seconds)
{
    constexpr double leadIn = 0.25;
    constexpr double tail = 0.3;
    constexpr int numHarmonics = 12;
    constexpr int rightDelay = 14; // about 0.3 ms at 48 kHz

    const auto frames = (std::size_t) std::lround (sampleRate * seconds);
    const double voiceEnd = seconds - tail;

    StereoAudio audio;
    audio.sampleRate = sampleRate;
    audio.resize (frames);

    std::vector<double> voice (frames, 0.0);
    Noise hiss (0x5eed1234u), floorNoise (0x0badf00du), rightNoise (0x13579bdfu);
    double phase = 0.0;
    double previousHiss = 0.0;

    for (std::size_t i = 0; i < frames; ++i)
    {
        const double t = (double) i / sampleRate;
        const double floorLevel = 3.0e-4 * floorNoise.next(); // about -70 dBFS

        if (t < leadIn || t >= voiceEnd)
        {
            // Rumble at 40 Hz in the tail, under the high-pass corner of every mode.
            const double rumble = t >= voiceEnd ? 0.05 * std::sin (twoPi * 40.0 * t) : 0.0;
            voice[i] = floorLevel + rumble;
            continue;
        }

        const double progress = (t - leadIn) / (voiceEnd - leadIn);
        const double loudness = std::pow (10.0, (-30.0 + 27.0 * progress) / 20.0); // -30 dB up to -3 dB
        const double f0 = 110.0 + 40.0 * std::sin (twoPi * 0.7 * t);
        phase = std::fmod (phase + twoPi * f0 / sampleRate, twoPi);

        double voiced = 0.0;

        for (int k = 1; k <= numHarmonics; ++k)
            voiced += std::sin ((double) k * phase) / (double) k;

        // Hiss in the second half of every other syllable: differenced noise is bright.
        const double h = hiss.next();
        const double bright = h - previousHiss;
        previousHiss = h;
        const bool hissy = std::fmod (t, 0.5) > 0.34 && std::fmod (t, 0.5) < 0.43;

        voice[i] = loudness * syllableEnvelope (t) * (0.4 * voiced + (hissy ? 0.3 * bright : 0.0)) + floorLevel;
    }

    for (std::size_t i = 0; i < frames; ++i)
    {
        const double delayed = i >= (std::size_t) rightDelay ? voice[i - rightDelay] : 0.0;
        audio.left[i] = (float) voice[i];
        audio.right[i] = (float) (0.8 * delayed + 2.0e-3 * rightNoise.next());
    }

    return audio;
}

// Speed of the true-peak limiter that loudness targets use, on stereo 48 kHz
// speech-like sound in 512-sample blocks: once under the ceiling (detection
// and delay only) and once driven 12 dB into it (every stage working).

#include "TruePeakLimiter.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <time.h>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

/** Ten seconds of syllables: a harmonic tone under a rising and falling
    envelope, with pauses, peaking at full scale. */
std::vector<std::vector<float>> speechLike()
{
    const auto length = (size_t) (10.0 * sampleRate);
    std::vector<std::vector<float>> channels (2, std::vector<float> (length));
    std::mt19937 random (1);
    std::uniform_real_distribution<double> uniform (0.0, 1.0);
    const double twoPi = 2.0 * std::acos (-1.0);
    float peak = 0.0f;

    for (size_t start = 0; start < length;)
    {
        const auto duration = (size_t) ((0.1 + 0.2 * uniform (random)) * sampleRate);
        const double fundamental = 100.0 + 120.0 * uniform (random);

        for (size_t i = 0; i < duration && start + i < length; ++i)
        {
            const double t = (double) i / (double) duration;
            double value = 0.0;

            for (int harmonic = 1; harmonic <= 12; ++harmonic)
                value += std::sin (twoPi * fundamental * harmonic * (double) i / sampleRate) / harmonic;

            const auto sample = (float) (value * std::sin (0.5 * twoPi * t));
            channels[0][start + i] = sample;
            channels[1][start + i] = 0.8f * sample;
            peak = std::max (peak, std::abs (sample));
        }

        start += duration + (size_t) ((0.05 + 0.3 * uniform (random)) * sampleRate);
    }

    for (auto& channel : channels)
        for (float& sample : channel)
            sample /= peak;

    return channels;
}

double threadSeconds() noexcept
{
    timespec now {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return (double) now.tv_sec + 1e-9 * (double) now.tv_nsec;
}

/** state.range (0): how far the ceiling sits under the signal's peaks, in dB
    (negative: above them). */
void limit (benchmark::State& state)
{
    static const auto signal = speechLike();
    const auto ceiling = (float) std::pow (10.0, -(double) state.range (0) / 20.0);

    TruePeakLimiter limiter;
    limiter.prepare (sampleRate, 2, ceiling);
    std::vector<float> left (blockSize), right (blockSize);
    float* channels[] = { left.data(), right.data() };
    size_t position = 0;
    const double start = threadSeconds();

    for (auto _ : state)
    {
        if (position + blockSize > signal[0].size())
            position = 0;

        std::copy_n (signal[0].begin() + (long) position, blockSize, left.begin());
        std::copy_n (signal[1].begin() + (long) position, blockSize, right.begin());
        limiter.process (channels, blockSize);
        benchmark::DoNotOptimize (left.data());
        benchmark::DoNotOptimize (right.data());
        benchmark::ClobberMemory();
        position += blockSize;
    }

    const double seconds = threadSeconds() - start;
    const double pairs = (double) state.iterations() * blockSize;
    state.counters["ns_per_pair"] = seconds * 1e9 / pairs;
    state.counters["realtime_x"] = pairs / sampleRate / seconds;
    state.SetLabel (limiter.hasLimited() ? "limiting" : "under the ceiling");
}
} // namespace

BENCHMARK (limit)->Name ("Limiter")->Arg (-3)->Arg (12);

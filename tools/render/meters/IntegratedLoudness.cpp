#include "IntegratedLoudness.h"

#include "LoudnessMeter.h"

#include "Ebur128Lock.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <stdexcept>

namespace
{
constexpr std::size_t scratchFrames = 4096;

int checkedChannels (int numChannels, double sampleRate)
{
    if (const auto refusal = LoudnessMeter::checkFormat (numChannels, sampleRate); ! refusal.empty())
        throw std::invalid_argument (refusal);

    return numChannels;
}
} // namespace

struct IntegratedLoudness::State
{
    explicit State (ebur128_state* s) : meter (s) {}
    ~State() { ebur128_destroy (&meter); }

    State (const State&) = delete;
    State& operator= (const State&) = delete;

    ebur128_state* meter;
};

IntegratedLoudness::IntegratedLoudness (int channels, double sampleRate, bool withTruePeak)
    : numChannels (checkedChannels (channels, sampleRate)),
      framesPer100ms (framesPer100msAt (sampleRate)),
      weighting (channels, sampleRate),
      finiteScratch ((size_t) channels, std::vector<float> (scratchFrames))
{
    if (! withTruePeak)
        return;

    ebur128_state* meter = nullptr;

    {
        const std::unique_lock tables (ebur128Lock());
        meter = ebur128_init ((unsigned) channels, (unsigned long) std::llround (sampleRate), EBUR128_MODE_TRUE_PEAK);
    }

    if (meter == nullptr)
        throw std::bad_alloc();

    state = std::make_unique<State> (meter);
    interleaveScratch.resize (scratchFrames * (std::size_t) channels);
}

IntegratedLoudness::~IntegratedLoudness() = default;

std::uint64_t IntegratedLoudness::framesPer100msAt (double sampleRate) noexcept
{
    return ((std::uint64_t) std::llround (sampleRate) + 5) / 10;
}

void IntegratedLoudness::addChannels (const float* const* channels, std::size_t numFrames)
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

        if (state != nullptr)
        {
            for (std::size_t channel = 0; channel < stride; ++channel)
                for (std::size_t i = 0; i < count; ++i)
                    interleaveScratch[i * stride + channel] = finite[channel][i];

            const std::shared_lock tables (ebur128Lock());

            if (ebur128_add_frames_float (state->meter, interleaveScratch.data(), count) != EBUR128_SUCCESS)
                throw std::bad_alloc();
        }

        done += count;
    }
}

void IntegratedLoudness::weigh (const float* const* channels, std::size_t numFrames)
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

double IntegratedLoudness::getIntegratedLufs() const
{
    if (framesFed < 4 * framesPer100ms)
        return std::numeric_limits<double>::quiet_NaN();

    return gated.getIntegratedLufs();
}

double IntegratedLoudness::getTruePeakDbtp() const
{
    double highest = 0.0;

    if (state == nullptr)
        return -std::numeric_limits<double>::infinity();

    const std::shared_lock tables (ebur128Lock());

    for (int channel = 0; channel < numChannels; ++channel)
    {
        double value = 0.0;

        if (ebur128_true_peak (state->meter, (unsigned) channel, &value) == EBUR128_SUCCESS)
            highest = std::max (highest, value);
    }

    return highest > 0.0 ? 20.0 * std::log10 (highest) : -std::numeric_limits<double>::infinity();
}

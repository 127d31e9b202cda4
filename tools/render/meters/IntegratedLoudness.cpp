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
constexpr std::size_t scratchFrames = GatedLoudness::scratchFrames;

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
      loudness (channels, sampleRate)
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

void IntegratedLoudness::addChannels (const float* const* channels, std::size_t numFrames)
{
    loudness.addChannels (channels, numFrames);

    if (state == nullptr)
        return;

    const auto stride = (std::size_t) numChannels;

    for (std::size_t done = 0; done < numFrames;)
    {
        const auto count = std::min (scratchFrames, numFrames - done);

        // Samples that are no number count as silence, as in the loudness.
        for (std::size_t channel = 0; channel < stride; ++channel)
        {
            const float* samples = channels[channel] + done;

            for (std::size_t i = 0; i < count; ++i)
                interleaveScratch[i * stride + channel] = std::isfinite (samples[i]) ? samples[i] : 0.0f;
        }

        {
            const std::shared_lock tables (ebur128Lock());

            if (ebur128_add_frames_float (state->meter, interleaveScratch.data(), count) != EBUR128_SUCCESS)
                throw std::bad_alloc();
        }

        done += count;
    }
}

double IntegratedLoudness::getIntegratedLufs() const
{
    return loudness.getIntegratedLufs();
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

#include "ShortTermLoudness.h"

#include "Ebur128Lock.h"
#include "Ebur128State.h"
#include "LoudnessMeter.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <stdexcept>

namespace
{
// Frames interleaved and handed to the library at a time.
constexpr std::size_t scratchFrames = 4096;

int checkedChannels (int numChannels, double sampleRate)
{
    if (const auto refusal = LoudnessMeter::checkFormat (numChannels, sampleRate); ! refusal.empty())
        throw std::invalid_argument (refusal);

    return numChannels;
}
} // namespace

struct ShortTermLoudness::State final : Ebur128State
{
    using Ebur128State::Ebur128State;
};

ShortTermLoudness::ShortTermLoudness (int channels, double sampleRate)
    : numChannels (checkedChannels (channels, sampleRate))
{
    state = std::make_unique<State> (channels, sampleRate, EBUR128_MODE_S);

    interleaveScratch.resize (scratchFrames * (std::size_t) channels);
}

ShortTermLoudness::~ShortTermLoudness() = default;

void ShortTermLoudness::addChannels (const float* const* channels, std::size_t numFrames)
{
    const auto stride = (std::size_t) numChannels;
    const std::shared_lock tables (ebur128Lock());

    for (std::size_t done = 0; done < numFrames;)
    {
        const auto count = std::min (scratchFrames, numFrames - done);

        // A NaN or infinity would stay in the weighting filter for good: it
        // counts as silence, as LoudnessMeter counts it.
        for (std::size_t channel = 0; channel < stride; ++channel)
        {
            for (std::size_t i = 0; i < count; ++i)
            {
                const float sample = channels[channel][done + i];
                interleaveScratch[i * stride + channel] = std::isfinite (sample) ? sample : 0.0f;
            }
        }

        if (ebur128_add_frames_float (state->meter, interleaveScratch.data(), count) != EBUR128_SUCCESS)
            throw std::bad_alloc();

        done += count;
    }
}

double ShortTermLoudness::getLufs() const
{
    const std::shared_lock tables (ebur128Lock());
    double lufs = -std::numeric_limits<double>::infinity();

    if (ebur128_loudness_shortterm (state->meter, &lufs) != EBUR128_SUCCESS)
        return -std::numeric_limits<double>::infinity();

    return lufs;
}

#include "LoudnessMeter.h"

#include "Ebur128Lock.h"
#include "Ebur128State.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <new>
#include <stdexcept>

namespace
{
// Frames interleaved and handed to the library at a time: memory stays fixed
// whatever length the caller feeds.
constexpr std::size_t scratchFrames = 4096;

// A rate as a message shows it, whatever a file declared (NaN and huge values
// included, which no integer type holds).
std::string rateText (double rate)
{
    char text[32];
    std::snprintf (text, sizeof (text), "%.10g", rate);
    return text;
}

double toDecibels (double linear)
{
    return linear > 0.0 ? 20.0 * std::log10 (linear) : -std::numeric_limits<double>::infinity();
}
} // namespace

struct LoudnessMeter::State final : Ebur128State
{
    using Ebur128State::Ebur128State;
};

bool LoudnessMeter::Measurement::isMeasured (double value)
{
    return std::isfinite (value);
}

std::string LoudnessMeter::checkFormat (int numChannels, double sampleRate)
{
    // Two channels are left and right; more would need the layout of the file
    // (centre, surrounds, an LFE channel that does not count) to weight them.
    if (numChannels != 1 && numChannels != 2)
        return "loudness is measured in mono or stereo, not in " + std::to_string (numChannels) + " channels";

    if (! (sampleRate >= lowestSampleRate && sampleRate <= highestSampleRate))
        return "loudness is measured at " + std::to_string ((long) lowestSampleRate) + " to "
               + std::to_string ((long) highestSampleRate) + " Hz, not at " + rateText (sampleRate) + " Hz";

    return {};
}

LoudnessMeter::LoudnessMeter (int channels, double sampleRate)
    : numChannels (checkedChannels (channels, sampleRate)),
      // As the library rounds it.
      sliding (numChannels, sampleRate, false),
      framesPer100ms (SlidingLoudness::framesPerStepAt (sampleRate))
{
    // The histogram mode keeps the gating blocks as counts in 0.1 LU steps
    // instead of a list that grows with the audio's length. No range from the
    // library: it takes a short-term block a second, not the ten Tech 3342 asks.
    constexpr int mode = EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK | EBUR128_MODE_SAMPLE_PEAK | EBUR128_MODE_HISTOGRAM;
    state = std::make_unique<State> (channels, sampleRate, mode);

    interleaveScratch.resize (scratchFrames * (std::size_t) channels);
    planarScratch.assign ((std::size_t) channels, std::vector<float> (scratchFrames));
}

LoudnessMeter::~LoudnessMeter() = default;

int LoudnessMeter::checkedChannels (int channels, double sampleRate)
{
    if (const auto refusal = checkFormat (channels, sampleRate); ! refusal.empty())
        throw std::invalid_argument (refusal);

    return channels;
}

void LoudnessMeter::addInterleaved (const float* samples, std::size_t numFrames)
{
    const auto stride = (std::size_t) numChannels;

    for (std::size_t done = 0; done < numFrames;)
    {
        const auto count = std::min (scratchFrames, numFrames - done);
        std::copy_n (samples + done * stride, count * stride, interleaveScratch.begin());
        feed (interleaveScratch.data(), count);
        done += count;
    }
}

void LoudnessMeter::addChannels (const float* const* channels, std::size_t numFrames)
{
    const auto stride = (std::size_t) numChannels;

    for (std::size_t done = 0; done < numFrames;)
    {
        const auto count = std::min (scratchFrames, numFrames - done);

        for (std::size_t channel = 0; channel < stride; ++channel)
            for (std::size_t i = 0; i < count; ++i)
                interleaveScratch[i * stride + channel] = channels[channel][done + i];

        feed (interleaveScratch.data(), count);
        done += count;
    }
}

void LoudnessMeter::feed (float* samples, std::size_t numFrames)
{
    // A NaN or infinity would stay in the weighting filter's state and leave
    // every later block unmeasurable: such a sample counts as silence, as it
    // does when written to an integer file.
    for (std::size_t i = 0; i < numFrames * (std::size_t) numChannels; ++i)
        if (! std::isfinite (samples[i]))
            samples[i] = 0.0f;

    const auto stride = (std::size_t) numChannels;

    for (std::size_t channel = 0; channel < stride; ++channel)
        for (std::size_t i = 0; i < numFrames; ++i)
            planarScratch[channel][i] = samples[i * stride + channel];

    const float* planar[2] = { planarScratch[0].data(), planarScratch[stride - 1].data() };
    sliding.addChannels (planar, numFrames);

    const std::shared_lock tables (ebur128Lock());

    if (ebur128_add_frames_float (state->meter, samples, numFrames) != EBUR128_SUCCESS)
        throw std::bad_alloc();

    framesFed += numFrames;
}

LoudnessMeter::Measurement LoudnessMeter::measure() const
{
    constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
    Measurement result { notANumber, notANumber, 0.0, 0.0, notANumber, notANumber };
    const std::shared_lock tables (ebur128Lock());

    // Less than one 400 ms gating block: nothing to measure, which the library
    // would report as -inf, the same as silence.
    if (framesFed >= 4 * framesPer100ms)
        ebur128_loudness_global (state->meter, &result.integratedLufs);

    result.loudnessRangeLu = sliding.getLoudnessRangeLu();
    result.maxMomentaryLufs = sliding.getMaxMomentaryLufs();
    result.maxShortTermLufs = sliding.getMaxShortTermLufs();

    double truePeak = 0.0, samplePeak = 0.0;

    for (int channel = 0; channel < numChannels; ++channel)
    {
        double value = 0.0;

        if (ebur128_true_peak (state->meter, (unsigned) channel, &value) == EBUR128_SUCCESS)
            truePeak = std::max (truePeak, value);

        if (ebur128_sample_peak (state->meter, (unsigned) channel, &value) == EBUR128_SUCCESS)
            samplePeak = std::max (samplePeak, value);
    }

    result.truePeakDbtp = toDecibels (truePeak);
    result.samplePeakDbfs = toDecibels (samplePeak);
    return result;
}

#include "Ebur128Reference.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>

namespace ebur128reference
{
namespace
{
double toDecibels (double linear)
{
    return linear > 0.0 ? 20.0 * std::log10 (linear) : -std::numeric_limits<double>::infinity();
}

void check (int status)
{
    if (status != EBUR128_SUCCESS)
        throw std::runtime_error ("libebur128 failed with code " + std::to_string (status));
}
} // namespace

Figures measure (const std::vector<std::vector<float>>& channels, double sampleRate)
{
    const auto numChannels = (unsigned) channels.size();
    const auto rate = (unsigned long) std::llround (sampleRate);
    // The histogram mode, as the renderer's meter runs it and the engine gates.
    constexpr int mode = EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_S | EBUR128_MODE_TRUE_PEAK
                         | EBUR128_MODE_SAMPLE_PEAK | EBUR128_MODE_HISTOGRAM;

    const std::unique_ptr<ebur128_state, void (*) (ebur128_state*)> meter (
        ebur128_init (numChannels, rate, mode), [] (ebur128_state* state) { ebur128_destroy (&state); });

    if (meter == nullptr)
        throw std::runtime_error ("libebur128 could not be set up");

    check (ebur128_set_channel (meter.get(), 0, EBUR128_LEFT));

    if (numChannels == 2)
        check (ebur128_set_channel (meter.get(), 1, EBUR128_RIGHT));

    // A tenth of a step at a time (the engine's parts: the same frames in
    // every step), to read the momentary loudness where each part ends and the
    // short-term loudness where each step ends.
    const std::size_t step = (rate + 5) / 10;
    const std::size_t length = channels[0].size();
    std::vector<float> interleaved (step * numChannels);
    Figures figures {};
    figures.maxMomentaryLufs = figures.maxShortTermLufs = std::numeric_limits<double>::quiet_NaN();
    double loudestMomentary = -std::numeric_limits<double>::infinity();

    for (std::size_t start = 0, part = 0; start < length; ++part)
    {
        const auto partEnd = (part / 10) * step + step * (part % 10 + 1) / 10;
        const auto count = std::min (partEnd, length) - start;

        for (std::size_t i = 0; i < count; ++i)
            for (unsigned channel = 0; channel < numChannels; ++channel)
                interleaved[i * numChannels + channel] = channels[channel][start + i];

        check (ebur128_add_frames_float (meter.get(), interleaved.data(), count));
        start += count;

        if (start != partEnd)
            break;

        if (start >= 4 * step)
        {
            double momentary = 0.0;
            check (ebur128_loudness_momentary (meter.get(), &momentary));
            loudestMomentary = std::max (loudestMomentary, momentary);
            figures.maxMomentaryLufs = loudestMomentary;
        }

        if (part % 10 == 9)
        {
            double shortTerm = 0.0;
            check (ebur128_loudness_shortterm (meter.get(), &shortTerm));
            figures.shortTermCurve.push_back (shortTerm);
        }
    }

    // The short-term readings once the window is whole, from 3 s.
    if (figures.shortTermCurve.size() >= 30)
        figures.maxShortTermLufs = *std::max_element (figures.shortTermCurve.begin() + 29, figures.shortTermCurve.end());

    check (ebur128_loudness_global (meter.get(), &figures.integratedLufs));
    check (ebur128_loudness_range (meter.get(), &figures.loudnessRangeLu));

    double truePeak = 0.0, samplePeak = 0.0;

    for (unsigned channel = 0; channel < numChannels; ++channel)
    {
        double value = 0.0;
        check (ebur128_true_peak (meter.get(), channel, &value));
        truePeak = std::max (truePeak, value);
        check (ebur128_sample_peak (meter.get(), channel, &value));
        samplePeak = std::max (samplePeak, value);
    }

    figures.truePeakDbtp = toDecibels (truePeak);
    figures.samplePeakDbfs = toDecibels (samplePeak);
    return figures;
}
} // namespace ebur128reference

// The loudness meter for the browser: a C interface of numbers over the
// engine's own meter (loudness/LoudnessAnalysis), built into a standalone
// WebAssembly module of its own by scripts/web-build.sh, so that the page
// measures a file as the renderer's engine does: integrated loudness, loudness
// range (short-term loudness at 10 Hz), true and sample peak, the loudest
// momentary and short-term readings, and the short-term curve every 100 ms.
//
// Order of calls: create; for each stretch of audio (up to chunkFrames frames)
// write it into buffer (channels 0, 1) and call add; then measure, read the
// figures and the curve; destroy. Memory is fixed but for the curve, four
// bytes a point: some 1.7 MB for twelve hours.

#include "LoudnessAnalysis.h"

#include <cmath>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#if defined(__EMSCRIPTEN__)
 #include <emscripten/emscripten.h>
 #define ORVANTA_EXPORT EMSCRIPTEN_KEEPALIVE
#else
 #define ORVANTA_EXPORT
#endif

namespace
{
constexpr int chunkFrames = 32768;
constexpr int maxMeters = 8;

struct Meter
{
    Meter (int channels, double sampleRate)
        : analysis (channels, sampleRate), numChannels (channels), rate (sampleRate),
          buffers ((size_t) channels * chunkFrames)
    {
    }

    LoudnessAnalysis analysis;
    const int numChannels;
    const double rate;
    std::vector<float> buffers;
    std::optional<LoudnessAnalysis::Measurement> measured;
};

Meter* meters[maxMeters] {};

Meter* find (int handle) noexcept
{
    return handle >= 0 && handle < maxMeters ? meters[handle] : nullptr;
}

double nan() noexcept
{
    return std::numeric_limits<double>::quiet_NaN();
}

using Figures = LoudnessAnalysis::Measurement;

/** One figure of the last measure; NaN before any. */
double figureOf (int handle, double Figures::* figure) noexcept
{
    auto* meter = find (handle);
    return meter != nullptr && meter->measured ? *meter->measured.*figure : nan();
}
} // namespace

extern "C"
{
/** The most frames orvanta_meter_add takes at a time. */
ORVANTA_EXPORT int orvanta_meter_chunk_frames()
{
    return chunkFrames;
}

/** A new meter for 1 or 2 channels at `sampleRate`: its handle, or -1 when the
    engine cannot measure such audio or no handle is left. */
ORVANTA_EXPORT int orvanta_meter_create (double sampleRate, int numChannels)
{
    if (! LoudnessAnalysis::canMeasure (numChannels, sampleRate))
        return -1;

    int handle = 0;

    while (handle < maxMeters && meters[handle] != nullptr)
        ++handle;

    if (handle == maxMeters)
        return -1;

    meters[handle] = new (std::nothrow) Meter (numChannels, sampleRate);
    return meters[handle] != nullptr ? handle : -1;
}

/** Frees a meter; an unknown handle is ignored. */
ORVANTA_EXPORT void orvanta_meter_destroy (int handle)
{
    delete find (handle);

    if (handle >= 0 && handle < maxMeters)
        meters[handle] = nullptr;
}

/** Where the next stretch's channel 0 or 1 goes (chunkFrames floats); null when refused. */
ORVANTA_EXPORT float* orvanta_meter_buffer (int handle, int channel)
{
    auto* meter = find (handle);
    return meter != nullptr && channel >= 0 && channel < meter->numChannels
               ? meter->buffers.data() + (size_t) channel * chunkFrames
               : nullptr;
}

/** The first numFrames of the buffers, measured: 0, or -1 refused. */
ORVANTA_EXPORT int orvanta_meter_add (int handle, int numFrames)
{
    auto* meter = find (handle);

    if (meter == nullptr || numFrames < 0 || numFrames > chunkFrames)
        return -1;

    const float* channels[2] = { meter->buffers.data(), meter->buffers.data() + (size_t) (meter->numChannels - 1) * chunkFrames };
    meter->analysis.addChannels (channels, (size_t) numFrames);
    meter->measured.reset();
    return 0;
}

/** Reads the figures of everything added so far: 0, or -1 for an unknown handle. */
ORVANTA_EXPORT int orvanta_meter_measure (int handle)
{
    auto* meter = find (handle);

    if (meter == nullptr)
        return -1;

    meter->measured = meter->analysis.measure();
    return 0;
}

/** The figures read by the last orvanta_meter_measure, as LoudnessAnalysis
    gives them (NaN where there is too little audio, -inf for silence); NaN
    before any measure. */
ORVANTA_EXPORT double orvanta_meter_integrated_lufs (int handle) { return figureOf (handle, &Figures::integratedLufs); }
ORVANTA_EXPORT double orvanta_meter_loudness_range_lu (int handle) { return figureOf (handle, &Figures::loudnessRangeLu); }
ORVANTA_EXPORT double orvanta_meter_true_peak_dbtp (int handle) { return figureOf (handle, &Figures::truePeakDbtp); }
ORVANTA_EXPORT double orvanta_meter_sample_peak_dbfs (int handle) { return figureOf (handle, &Figures::samplePeakDbfs); }
ORVANTA_EXPORT double orvanta_meter_max_momentary_lufs (int handle) { return figureOf (handle, &Figures::maxMomentaryLufs); }
ORVANTA_EXPORT double orvanta_meter_max_short_term_lufs (int handle) { return figureOf (handle, &Figures::maxShortTermLufs); }

/** The short-term curve: its points (one per 100 ms step), where they are,
    and the seconds between two of them; 0, null and NaN when refused. */
ORVANTA_EXPORT int orvanta_meter_curve_points (int handle)
{
    auto* meter = find (handle);
    return meter != nullptr ? (int) meter->analysis.getShortTermCurve().size() : 0;
}

ORVANTA_EXPORT const float* orvanta_meter_curve (int handle)
{
    auto* meter = find (handle);
    return meter != nullptr ? meter->analysis.getShortTermCurve().data() : nullptr;
}

ORVANTA_EXPORT double orvanta_meter_seconds_per_point (int handle)
{
    auto* meter = find (handle);
    return meter != nullptr ? (double) meter->analysis.getFramesPerStep() / meter->rate : nan();
}
}

#pragma once

#include <cmath>

/** The voice chain's records and the arithmetic of each stage, in signal order.
    Everything is 32-bit float and written out operation by operation: the order of
    the operations is part of the sound, so keep it when editing. */
namespace orvanta
{
/** A biquad for two channels: coefficients (not divided by a0), then each
    channel's current input and history. */
struct StereoBiquad
{
    float b0, b1, b2, a0, a1, a2;
    float leftIn, leftX1, leftX2, leftY1, leftY2;
    float rightIn, rightX1, rightX2, rightY1, rightY2;
};
static_assert (sizeof (StereoBiquad) == 16 * sizeof (float));

/** A level stage: six settings and the gain of each channel. */
struct GainRider
{
    float threshold, rate, gainLeft, gainRight, release, weight, offset, makeup;
};
static_assert (sizeof (GainRider) == 8 * sizeof (float));

/** A StereoBiquad's coefficients divided by a0, with the feedback signs folded in.
    Dividing once per recalculation gives the same bits as dividing every sample. */
struct NormalisedBiquad
{
    float k0, k1, k2, k3, k4;
};

inline NormalisedBiquad normalise (const StereoBiquad& f) noexcept
{
    return { f.b0 / f.a0, f.b1 / f.a0, f.b2 / f.a0, -f.a1 / f.a0, -f.a2 / f.a0 };
}

/** The expander: opens multiplicatively above the threshold, closes by a fixed
    factor below it, never below 0.2 nor above 1. */
inline float expand (const GainRider& e, float y, float& gain) noexcept
{
    float g = gain;

    if (std::fabs (y * g) > e.threshold)
    {
        g = g * (std::fabs (y / e.threshold) * e.rate + 1.0f);
    }
    else
    {
        g = g * 0.9998f;

        if (g < 0.2f)
            g = 0.2f;
    }

    if (g > 1.0f)
        g = 1.0f;

    gain = g;
    return e.makeup * (y * (e.offset + e.weight * g));
}

/** One channel of a direct-form-I biquad. */
inline float runBiquad (const NormalisedBiquad& k, float u, float& in, float& x1, float& x2, float& y1, float& y2) noexcept
{
    const float out = k.k0 * u + k.k1 * x1 + k.k2 * x2 + k.k3 * y1 + k.k4 * y2;
    x2 = x1;
    x1 = u;
    y2 = y1;
    y1 = out;
    in = u;
    return out;
}

/** The low peak passes in full; the high peak adds only its boost, bent by atan so
    it never exceeds 0.02 * pi/2 either way. */
inline float combinePeaks (float u, float highPeakOut, float lowPeakOut) noexcept
{
    return lowPeakOut + 0.02f * std::atan (50.0f * (highPeakOut - u));
}

/** The leveler: the gain falls above the threshold and recovers towards 1 by the
    fraction `release` of the distance below it. */
inline float level (const GainRider& l, float p, float& gain) noexcept
{
    float g = gain;

    if (std::fabs (p * g) > l.threshold)
    {
        g = g / (std::fabs (p / l.threshold) * l.rate + 1.0f);
    }
    else
    {
        g = (1.0f - g) * l.release + g;

        if (g > 1.0f)
            g = 1.0f;
    }

    gain = g;
    return l.makeup * (p * (l.offset + l.weight * g));
}

/** Soft clipping through a quarter sine; the output never exceeds 0.9885. */
inline float saturate (float q) noexcept
{
    const float limited = q > 1.5707964f ? 1.5707964f : (q < -1.5707964f ? -1.5707964f : q);
    return 0.9885f * std::sin (limited);
}
} // namespace orvanta

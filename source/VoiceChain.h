#pragma once

#include "FloatLanes.h"

/** The voice chain's records and the arithmetic of each stage, in signal order.
    Everything is 32-bit float and written out operation by operation: the order of
    the operations is part of the sound, so keep it when editing.

    Each stage is written for a `Sample` that is one float or FloatLanes (the two
    channels side by side, see FloatLanes.h): a lane runs exactly the float's
    operations, choices included, so both give the same bits. */
namespace orvanta
{
/** A biquad for two channels: coefficients (not divided by a0), then each
    channel's current input and history, left beside right so that both channels
    load and store together. */
struct StereoBiquad
{
    float b0, b1, b2, a0, a1, a2;
    float leftIn, rightIn, leftX1, rightX1, leftX2, rightX2, leftY1, rightY1, leftY2, rightY2;
};
static_assert (sizeof (StereoBiquad) == 16 * sizeof (float));

/** A level stage: six settings and the gain of each channel. */
struct GainRider
{
    float threshold, rate, gainLeft, gainRight, release, weight, offset, makeup;
};
static_assert (sizeof (GainRider) == 8 * sizeof (float));

/** A level stage's six settings in every lane, for the stages run on FloatLanes. */
struct GainRiderLanes
{
    FloatLanes threshold, rate, release, weight, offset, makeup;
};

inline GainRiderLanes inEveryLane (const GainRider& r) noexcept
{
    return { everyLane<FloatLanes> (r.threshold), everyLane<FloatLanes> (r.rate),   everyLane<FloatLanes> (r.release),
             everyLane<FloatLanes> (r.weight),    everyLane<FloatLanes> (r.offset), everyLane<FloatLanes> (r.makeup) };
}

/** A StereoBiquad's coefficients divided by a0, with the feedback signs folded in.
    Dividing once per recalculation gives the same bits as dividing every sample. */
template <typename Gain>
struct BiquadGains
{
    Gain k0, k1, k2, k3, k4;
};

using NormalisedBiquad = BiquadGains<float>;

inline NormalisedBiquad normalise (const StereoBiquad& f) noexcept
{
    return { f.b0 / f.a0, f.b1 / f.a0, f.b2 / f.a0, -f.a1 / f.a0, -f.a2 / f.a0 };
}

/** Two filters' gains for lanes (first, first, second, second). */
inline BiquadGains<FloatLanes> sideBySide (const NormalisedBiquad& first, const NormalisedBiquad& second) noexcept
{
    const auto lanes = [] (float a, float b) { return FloatLanes { a, a, b, b }; };
    return { lanes (first.k0, second.k0), lanes (first.k1, second.k1), lanes (first.k2, second.k2),
             lanes (first.k3, second.k3), lanes (first.k4, second.k4) };
}

/** The expander: opens multiplicatively above the threshold, closes by a fixed
    factor below it, never below 0.2 nor above 1. `e` is a GainRider, or its
    settings in lanes. */
template <typename Settings, typename Sample>
inline Sample expand (const Settings& e, Sample y, Sample& gain) noexcept
{
    const Sample g = gain;
    const Sample next = noHigherThan (choose (
                                          absolute (y * g) > e.threshold,
                                          [&] { return g * (absolute (y / e.threshold) * e.rate + 1.0f); },
                                          [&] { return noLowerThan (g * 0.9998f, 0.2f); }),
                                      1.0f);

    gain = next;
    return e.makeup * (y * (e.offset + e.weight * next));
}

/** One channel of a direct-form-I biquad (with lanes, one per filter and channel).
    Its input, a record's `in`, is the new x1. */
template <typename Gain, typename Sample>
inline Sample runBiquad (const BiquadGains<Gain>& k, Sample u, Sample& x1, Sample& x2, Sample& y1, Sample& y2) noexcept
{
    const Sample out = k.k0 * u + k.k1 * x1 + k.k2 * x2 + k.k3 * y1 + k.k4 * y2;
    x2 = x1;
    x1 = u;
    y2 = y1;
    y1 = out;
    return out;
}

/** The high peak's boost over the mixed signal, scaled for the atan that bends it. */
template <typename Sample>
inline Sample highPeakBoost (Sample u, Sample highPeakOut) noexcept
{
    return 50.0f * (highPeakOut - u);
}

/** The low peak's output with the high peak's boost added, bent: `bentBoost` is
    the atan of highPeakBoost(). */
template <typename Sample>
inline Sample addBentBoost (Sample lowPeakOut, Sample bentBoost) noexcept
{
    return lowPeakOut + 0.02f * bentBoost;
}

/** The low peak passes in full; the high peak adds only its boost, bent by atan so
    it never exceeds 0.02 * pi/2 either way. */
template <typename Sample>
inline Sample combinePeaks (Sample u, Sample highPeakOut, Sample lowPeakOut) noexcept
{
    return addBentBoost (lowPeakOut, atanOfChannels (highPeakBoost (u, highPeakOut)));
}

/** The leveler: the gain falls above the threshold and recovers towards 1 by the
    fraction `release` of the distance below it. `l` as for expand(). */
template <typename Settings, typename Sample>
inline Sample level (const Settings& l, Sample p, Sample& gain) noexcept
{
    const Sample g = gain;
    const Sample next = choose (
        absolute (p * g) > l.threshold,
        [&] { return g / (absolute (p / l.threshold) * l.rate + 1.0f); },
        [&] { return noHigherThan ((1.0f - g) * l.release + g, 1.0f); });

    gain = next;
    return l.makeup * (p * (l.offset + l.weight * next));
}

/** The saturator's input held to a quarter sine's range. */
template <typename Sample>
inline Sample saturatorInput (Sample q) noexcept
{
    // Inside the limits, as nearly always, q passes as it is.
    return choose (
        absolute (q) > 1.5707964f,
        [q] { return noHigherThan (noLowerThan (q, -1.5707964f), 1.5707964f); },
        [q] { return q; });
}

/** The quarter sine over an input saturatorInput() has limited. */
template <typename Sample>
inline Sample sineShape (Sample limited) noexcept
{
    return 0.9885f * sinOfChannels (limited);
}

/** Soft clipping through a quarter sine; the output never exceeds 0.9885. */
template <typename Sample>
inline Sample saturate (Sample q) noexcept
{
    return sineShape (saturatorInput (q));
}
} // namespace orvanta

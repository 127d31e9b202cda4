#pragma once

#include <cmath>

/** Decibels as a linear factor, computed as the renderer always has (ten to
    the power of a twentieth of the dB, as a product), so that a gain comes out
    bit for bit the same wherever it is worked out. */
namespace LinearGain
{
/** 0 at or below -1000 dB. */
inline double fromDecibels (double decibels) noexcept
{
    return decibels > -1000.0 ? std::pow (10.0, decibels * 0.05) : 0.0;
}
} // namespace LinearGain

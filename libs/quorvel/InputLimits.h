#pragma once

#include <cstdint>
#include <cstring>

namespace quorvel
{
/** What the frame lets into a product: the left channel may go lower than the
    right, -30 against -20; both stop at +20. */
inline constexpr float leftLowestInput = -30.0f;
inline constexpr float rightLowestInput = -20.0f;
inline constexpr float highestInput = 20.0f;

/** Below the lower limit -> the limit; above the upper -> the limit; anything
    else, NaN and subnormals included, passes unchanged, bit for bit. The choice
    is made on the bit patterns: a compiler may otherwise pick the processor's
    min/max instructions, which hand back a subnormal as zero while the block
    runs with denormals-are-zero set, and bypass would then depend on the build. */
inline float limitSample (float x, float lowest, float highest) noexcept
{
    std::uint32_t bits, lowestBits, highestBits;
    std::memcpy (&bits, &x, sizeof (bits));
    std::memcpy (&lowestBits, &lowest, sizeof (bits));
    std::memcpy (&highestBits, &highest, sizeof (bits));
   #if defined (__GNUC__)
    // Hides where the bits came from, or the optimiser turns the choice back
    // into a float min/max.
    asm ("" : "+r" (bits));
   #endif

    const std::uint32_t limited = x < lowest ? lowestBits : x > highest ? highestBits : bits;
    float result;
    std::memcpy (&result, &limited, sizeof (result));
    return result;
}
} // namespace quorvel

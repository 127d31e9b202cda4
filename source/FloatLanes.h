#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

/** Four floats worked on at once, for the chain's two channels side by side:
    (left, right, left, right) through the stages both channels share, or
    (high peak left, right, low peak left, right) through the peaking filters.

    Each lane gets exactly the IEEE operation a scalar float would, in the same
    order (no fused multiply-add: the build forbids contraction), so a lane's bits
    are the scalar code's bits. Comparisons give masks and select() picks lane by
    lane, so both arms of a choice are computed and one is kept: the result is
    the same as branching, without the branch.

    Compilers of the GCC family map the type to SSE on x86-64, NEON on ARM and
    SIMD128 on WebAssembly built with -msimd128; elsewhere they split it into
    scalar operations, with the same results. */
namespace orvanta
{
#if ! defined (__GNUC__)
 #error "FloatLanes needs the vector extensions of GCC or Clang"
#endif

using FloatLanes = float __attribute__ ((vector_size (16)));
using LaneMask = std::int32_t __attribute__ ((vector_size (16)));

/** The same value in every lane. */
template <typename Sample>
inline Sample everyLane (float x) noexcept
{
    if constexpr (std::is_same_v<Sample, float>)
        return x;
    else
        return Sample { x, x, x, x };
}

/** (left, right, left, right). */
inline FloatLanes stereoLanes (float left, float right) noexcept
{
    return FloatLanes { left, right, left, right };
}

/** Two floats, a half of FloatLanes: loads and stores of adjacent pairs go
    through it, so that they stay single 8-byte moves. */
using FloatPair = float __attribute__ ((vector_size (8)));

inline FloatPair loadPair (const float* pair) noexcept
{
    FloatPair lanes;
    std::memcpy (&lanes, pair, sizeof (lanes));
    return lanes;
}

inline void storePair (float* pair, FloatPair lanes) noexcept
{
    std::memcpy (pair, &lanes, sizeof (lanes));
}

/** (pair[0], pair[1], pair[0], pair[1]) from two adjacent floats. */
inline FloatLanes loadStereo (const float* pair) noexcept
{
    const FloatPair lanes = loadPair (pair);
    return __builtin_shufflevector (lanes, lanes, 0, 1, 0, 1);
}

/** Lanes 0 and 1 back into two adjacent floats. */
inline void storeStereo (float* pair, FloatLanes lanes) noexcept
{
    storePair (pair, __builtin_shufflevector (lanes, lanes, 0, 1));
}

/** (first[0], first[1], second[0], second[1]) from two pairs of adjacent floats. */
inline FloatLanes loadPairs (const float* first, const float* second) noexcept
{
    return __builtin_shufflevector (loadPair (first), loadPair (second), 0, 1, 2, 3);
}

/** Lanes 0 and 1 into `first`, lanes 2 and 3 into `second`. */
inline void storePairs (float* first, float* second, FloatLanes lanes) noexcept
{
    storePair (first, __builtin_shufflevector (lanes, lanes, 0, 1));
    storePair (second, __builtin_shufflevector (lanes, lanes, 2, 3));
}

/** Lanes 2 and 3 in both halves: (x2, x3, x2, x3). */
inline FloatLanes upperPair (FloatLanes x) noexcept
{
    return __builtin_shufflevector (x, x, 2, 3, 2, 3);
}

/** Lane 0 of `even`'s pairs and lane 1 of `odd`'s: (even0, odd1, even2, odd3). */
inline FloatLanes interleave (FloatLanes even, FloatLanes odd) noexcept
{
    return __builtin_shufflevector (even, odd, 0, 5, 2, 7);
}

/** Lane 0, or lane 1, in every lane. */
inline FloatLanes leftInEveryLane (FloatLanes x) noexcept { return __builtin_shufflevector (x, x, 0, 0, 0, 0); }
inline FloatLanes rightInEveryLane (FloatLanes x) noexcept { return __builtin_shufflevector (x, x, 1, 1, 1, 1); }

//==============================================================================
// The same few operations for a float and for lanes, so a stage is written once.

inline float select (bool condition, float ifTrue, float ifFalse) noexcept
{
    return condition ? ifTrue : ifFalse;
}

inline FloatLanes select (LaneMask condition, FloatLanes ifTrue, FloatLanes ifFalse) noexcept
{
    return (FloatLanes) ((condition & (LaneMask) ifTrue) | (~condition & (LaneMask) ifFalse));
}

/** |x|: the sign bit cleared, as fabs does, NaN included. */
inline float absolute (float x) noexcept { return std::fabs (x); }

inline FloatLanes absolute (FloatLanes x) noexcept
{
    return (FloatLanes) ((LaneMask) x & 0x7fffffff);
}

/** One bit per lane of a mask, lane 0 lowest. */
inline int laneBits (LaneMask m) noexcept
{
   #if defined (__SSE__)
    return __builtin_ia32_movmskps ((FloatLanes) m);
   #elif defined (__wasm_simd128__)
    return __builtin_wasm_bitmask_i32x4 (m);
   #else
    return (m[0] & 1) | (m[1] & 2) | (m[2] & 4) | (m[3] & 8);
   #endif
}

/** ifTrue() where `condition` holds, ifFalse() elsewhere. A branch, as scalar
    code has: when every lane goes the same way, which is usual, the other arm is
    not computed at all and nothing waits for the condition. */
template <typename IfTrue, typename IfFalse>
inline float choose (bool condition, IfTrue&& ifTrue, IfFalse&& ifFalse) noexcept
{
    return condition ? ifTrue() : ifFalse();
}

template <typename IfTrue, typename IfFalse>
inline FloatLanes choose (LaneMask condition, IfTrue&& ifTrue, IfFalse&& ifFalse) noexcept
{
    const int bits = laneBits (condition);

    if (bits == 0xf)
        return ifTrue();

    if (bits == 0)
        return ifFalse();

    return select (condition, ifTrue(), ifFalse());
}

/** x, or `lowest` where x is below it (NaN passes). */
template <typename Sample>
inline Sample noLowerThan (Sample x, float lowest) noexcept
{
    return choose (x < lowest, [lowest] { return everyLane<Sample> (lowest); }, [x] { return x; });
}

/** x, or `highest` where x is above it (NaN passes). */
template <typename Sample>
inline Sample noHigherThan (Sample x, float highest) noexcept
{
    return choose (x > highest, [highest] { return everyLane<Sample> (highest); }, [x] { return x; });
}

/** The C library's atanf and sinf, which define the chain's bits: scalar calls on
    the two channels (lanes 0 and 1), each result in both halves. */
inline float atanOfChannels (float x) noexcept { return std::atan (x); }
inline float sinOfChannels (float x) noexcept { return std::sin (x); }

inline FloatLanes atanOfChannels (FloatLanes x) noexcept
{
    return stereoLanes (std::atan (x[0]), std::atan (x[1]));
}

inline FloatLanes sinOfChannels (FloatLanes x) noexcept
{
    return stereoLanes (std::sin (x[0]), std::sin (x[1]));
}
} // namespace orvanta

#pragma once

#include <cstdint>

/** Triangular (TPDF) dither: the difference of two independent uniform values,
    from -1 to +1 step of the output's integer format, most often near 0. Added
    before rounding, it turns the rounding error into a steady noise that does
    not follow the signal (no distortion of quiet passages and fades), at the
    price of 4.8 dB more noise than plain rounding.

    The uniform values come from a xorshift64* generator started from a fixed
    seed, so a render with dither gives the same file every time. */
class TpdfDither final
{
public:
    explicit TpdfDither (std::uint64_t seed) noexcept;

    /** The next dither value, in steps: greater than -1 and less than +1. */
    double next() noexcept;

private:
    double nextUniform() noexcept; // from 0 (inclusive) to 1 (exclusive)

    std::uint64_t state;
};

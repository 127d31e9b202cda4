#pragma once

#include "TpdfDither.h"

#include <cstdint>
#include <vector>

/** Float samples rounded to an integer format's steps, 1 / 2^(bits - 1), as
    the renderer writes integer files (its BlockWriter rounds through this and
    the browser's writings too), left as floats: up to 24 bits a sample then
    converts to the file's integer exactly. With dither, TPDF dither of +-1
    step goes in before the rounding, except into exact zeros, so digital
    silence stays silent; one generator a channel, so a sample's noise depends
    only on its place in the file. NaN becomes silence. */
class SampleRounding final
{
public:
    /** The renderer's seed: the same dither for every writing of a file. */
    static constexpr std::uint64_t ditherSeed = 0x4f7276616e746144ULL;

    SampleRounding (int numChannels, int bitsPerSample, bool withDither);

    /** Rounds numSamples of each channel in place, continuing the dither. */
    void round (float* const* channels, int numSamples) noexcept { round (channels, numSamples, nullptr); }

    /** The same, also giving each sample as the integer the file holds,
        left-aligned in 32 bits (as the framework's writers take them): exact
        at any bit depth, where the rounded float is exact up to 24 bits. */
    void round (float* const* channels, int numSamples, int* const* leftAligned) noexcept;

private:
    const int bits;
    const double scale;
    const bool dither;
    std::vector<TpdfDither> dithers;
};

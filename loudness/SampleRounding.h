#pragma once

#include "TpdfDither.h"

#include <cstdint>
#include <vector>

/** Float samples rounded to an integer format's steps, 1 / 2^(bits - 1), as
    the renderer writes integer files (its BlockWriter, whose numbers these
    are), left as floats: a sample then converts to the file's integer
    exactly. With dither, TPDF dither of +-1 step goes in before the rounding,
    except into exact zeros, so digital silence stays silent; one generator a
    channel, so a sample's noise depends only on its place in the file. NaN
    becomes silence. */
class SampleRounding final
{
public:
    /** The renderer's seed: the same dither for every writing of a file. */
    static constexpr std::uint64_t ditherSeed = 0x4f7276616e746144ULL;

    SampleRounding (int numChannels, int bitsPerSample, bool withDither);

    /** Rounds numSamples of each channel in place, continuing the dither. */
    void round (float* const* channels, int numSamples) noexcept;

private:
    const double scale;
    const bool dither;
    std::vector<TpdfDither> dithers;
};

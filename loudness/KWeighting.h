#pragma once

#include <cstddef>

/** The K-weighting of ITU-R BS.1770-4 for one or two channels: the head's
    high-frequency shelf then the RLB high-pass, designed for any sample rate
    from the standard's analogue prototypes (as libebur128 designs them) and
    run as one fourth-order direct-form-II filter in double, as libebur128 runs
    it, so that loudness measured with it reads as libebur128's to rounding. */
class KWeighting final
{
public:
    static constexpr int maxChannels = 2;

    KWeighting (int numChannels, double sampleRate) noexcept;

    /** Filters numSamples samples (finite) of each channel and returns the sum
        of the squares of the filtered samples, over the channels (each at
        weight 1, as BS.1770 weighs left and right). */
    double sumOfSquares (const float* const* channels, std::size_t numSamples) noexcept;

private:
    const int numChannels;
    double b[5] {}, a[5] {};
    double v[maxChannels][5] {}; // per channel, v[c][1] the newest
};

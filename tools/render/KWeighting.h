#pragma once

#include <cstddef>

/** The K-weighting of ITU-R BS.1770-4 for one channel: the head's high-frequency
    shelf then the RLB high-pass, designed for any sample rate from the standard's
    analogue prototypes (as libebur128 designs them) and run as one fourth-order
    direct-form-II filter in double, as libebur128 runs it, so that loudness
    measured with it reads as libebur128's to rounding. */
class KWeighting final
{
public:
    explicit KWeighting (double sampleRate) noexcept;

    /** Filters numSamples samples (finite) and returns the sum of the squares of
        the filtered samples. */
    double sumOfSquares (const float* samples, std::size_t numSamples) noexcept;

private:
    double b[5] {}, a[5] {};
    double v[5] {}; // v[0] newest
};

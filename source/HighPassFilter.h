#pragma once

#include "FloatLanes.h"
#include "HighPassCoefficients.h"

namespace orvanta
{
/** The high-pass filter: the framework IIRFilter's per-sample step
    (processSingleSampleRaw), the same arithmetic in the same order, inline and
    without the framework. One channel with `Sample` float (HighPassFilter), both
    channels at once with FloatLanes; each lane gives the one-channel filter's bits. */
template <typename Sample>
class BasicHighPassFilter final
{
public:
    /** New coefficients; the filter's state carries on. */
    void setCoefficients (const HighPassCoefficients& newCoefficients) noexcept
    {
        coefficients = newCoefficients;

        for (int i = 0; i < 5; ++i)
            gains[i] = everyLane<Sample> (coefficients.coefficients[i]);
    }

    const HighPassCoefficients& getCoefficients() const noexcept { return coefficients; }

    /** Back to silence. */
    void reset() noexcept { v1 = v2 = everyLane<Sample> (0.0f); }

    inline Sample processSample (Sample in) noexcept
    {
        const Sample* c = gains;
        const Sample sum = c[0] * in + v1;

        // Snap tiny values, and NaN, to zero, as the framework does on Intel
        // (JUCE_SNAP_TO_ZERO: kept unless below -1e-8 or above 1e-8, which is |sum|
        // above 1e-8). Here on every target, so that the WebAssembly build and other
        // processors give the same bits.
        const Sample out = choose (absolute (sum) > 1.0e-8f, [sum] { return sum; }, [] { return everyLane<Sample> (0.0f); });

        v1 = c[1] * in - c[3] * out + v2;
        v2 = c[2] * in - c[4] * out;
        return out;
    }

private:
    HighPassCoefficients coefficients {};
    // The coefficients in every lane, so the step does not spread them each time.
    Sample gains[5] {};
    Sample v1 = everyLane<Sample> (0.0f), v2 = everyLane<Sample> (0.0f);
};

using HighPassFilter = BasicHighPassFilter<float>;
} // namespace orvanta

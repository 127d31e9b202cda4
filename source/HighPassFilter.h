#pragma once

#include "HighPassCoefficients.h"

namespace orvanta
{
/** One channel of the high-pass filter: the framework IIRFilter's per-sample
    step (processSingleSampleRaw), the same arithmetic in the same order, inline
    and without the framework. */
class HighPassFilter final
{
public:
    /** New coefficients; the filter's state carries on. */
    void setCoefficients (const HighPassCoefficients& newCoefficients) noexcept { coefficients = newCoefficients; }

    const HighPassCoefficients& getCoefficients() const noexcept { return coefficients; }

    /** Back to silence. */
    void reset() noexcept { v1 = v2 = 0.0f; }

    inline float processSample (float in) noexcept
    {
        const float* c = coefficients.coefficients;
        float out = c[0] * in + v1;

        // Snap tiny values, and NaN, to zero, as the framework does on Intel
        // (JUCE_SNAP_TO_ZERO). Here on every target, so that the WebAssembly build
        // and other processors give the same bits.
        if (! (out < -1.0e-8f || out > 1.0e-8f))
            out = 0.0f;

        v1 = c[1] * in - c[3] * out + v2;
        v2 = c[2] * in - c[4] * out;
        return out;
    }

private:
    HighPassCoefficients coefficients {};
    float v1 = 0.0f, v2 = 0.0f;
};
} // namespace orvanta

#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace orvanta
{
/** The framework's IIR filter (coefficients under its own spin lock, set with
    setCoefficients) with its per-sample step visible to the compiler.
    processSingleSampleRaw lives in the framework's compiled code, so every sample
    paid for a call; this is the same arithmetic in the same order, inline. */
class HighPassFilter final : public juce::IIRFilter
{
public:
    inline float processSample (float in) noexcept
    {
        const float* c = coefficients.coefficients;
        float out = c[0] * in + v1;

        // Snap tiny values, and NaN, to zero: the framework's JUCE_SNAP_TO_ZERO.
        if (! (out < -1.0e-8f || out > 1.0e-8f))
            out = 0.0f;

        v1 = c[1] * in - c[3] * out + v2;
        v2 = c[2] * in - c[4] * out;
        return out;
    }
};
} // namespace orvanta

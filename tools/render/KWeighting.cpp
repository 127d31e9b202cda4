/*
 * Builds a two-stage K-weighting filter, a high shelf and a high-pass, for one sample rate and
 * merges them into a single fourth-order filter. sumOfSquares runs samples through it and returns
 * the sum of squared outputs. State carries over from call to call, so one object must see one
 * channel's samples in order.
 */
#include "KWeighting.h"

#include <cfloat>
#include <cmath>

KWeighting::KWeighting (double sampleRate) noexcept
{
    const double pi = std::acos (-1.0);

    // Stage 1, the shelf: +4 dB above some 1.7 kHz.
    double f0 = 1681.974450955533;
    const double gainDb = 3.999843853973347;
    double q = 0.7071752369554196;
    double k = std::tan (pi * f0 / sampleRate);
    const double vh = std::pow (10.0, gainDb / 20.0);
    const double vb = std::pow (vh, 0.4996667741545416);
    // Both stages use the tan prewarped biquad form, dividing every coefficient by this so each
    // denominator starts at 1.
    const double a0 = 1.0 + k / q + k * k;
    const double shelfB[3] = { (vh + vb * k / q + k * k) / a0, 2.0 * (k * k - vh) / a0, (vh - vb * k / q + k * k) / a0 };
    const double shelfA[3] = { 1.0, 2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0 };

    // Stage 2, the high-pass at some 38 Hz.
    f0 = 38.13547087602444;
    q = 0.5003270373238773;
    k = std::tan (pi * f0 / sampleRate);
    const double highPassB[3] = { 1.0, -2.0, 1.0 };
    const double highPassA[3] = { 1.0, 2.0 * (k * k - 1.0) / (1.0 + k / q + k * k),
                                  (1.0 - k / q + k * k) / (1.0 + k / q + k * k) };

    // The two in one: the product of their polynomials.
    for (int i = 0; i < 3; ++i)
    {
        for (int j = 0; j < 3; ++j)
        {
            // Multiplying the two quadratics gives five coefficients each; a[0] ends up 1 because
            // both stages' leading terms are 1.
            b[i + j] += shelfB[i] * highPassB[j];
            a[i + j] += shelfA[i] * highPassA[j];
        }
    }
}

double KWeighting::sumOfSquares (const float* samples, std::size_t numSamples) noexcept
{
    double sum = 0.0;
    double v1 = v[1], v2 = v[2], v3 = v[3], v4 = v[4];

    for (std::size_t i = 0; i < numSamples; ++i)
    {
        // Direct form II: v0 is the new internal state, and the outputs are taken from v0 through
        // v4.
        const double v0 = (double) samples[i] - a[1] * v1 - a[2] * v2 - a[3] * v3 - a[4] * v4;
        const double out = b[0] * v0 + b[1] * v1 + b[2] * v2 + b[3] * v3 + b[4] * v4;
        sum += out * out;
        v4 = v3;
        v3 = v2;
        v2 = v1;
        v1 = v0;
    }

    // Subnormals would only slow the filter down on a fading tail.
    auto flushed = [] (double value) { return std::abs (value) < DBL_MIN ? 0.0 : value; };
    // State values below the smallest normal double are set to zero on store.
    v[1] = flushed (v1);
    v[2] = flushed (v2);
    v[3] = flushed (v3);
    v[4] = flushed (v4);
    return sum;
}

#include "KWeighting.h"

#include <cfloat>
#include <cmath>

KWeighting::KWeighting (int channels, double sampleRate) noexcept : numChannels (channels)
{
    const double pi = std::acos (-1.0);

    // Stage 1, the shelf: +4 dB above some 1.7 kHz.
    double f0 = 1681.974450955533;
    const double gainDb = 3.999843853973347;
    double q = 0.7071752369554196;
    double k = std::tan (pi * f0 / sampleRate);
    const double vh = std::pow (10.0, gainDb / 20.0);
    const double vb = std::pow (vh, 0.4996667741545416);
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
            b[i + j] += shelfB[i] * highPassB[j];
            a[i + j] += shelfA[i] * highPassA[j];
        }
    }
}

double KWeighting::sumOfSquares (const float* const* channels, std::size_t numSamples) noexcept
{
    // Subnormals would only slow the filter down on a fading tail.
    auto flushed = [] (double value) { return std::abs (value) < DBL_MIN ? 0.0 : value; };

    // One channel's filter: a chain of dependent operations per sample.
    auto run = [this, numSamples] (const float* samples, double* state, double* sum) noexcept
    {
        double v1 = state[1], v2 = state[2], v3 = state[3], v4 = state[4];

        for (std::size_t i = 0; i < numSamples; ++i)
        {
            const double v0 = (double) samples[i] - a[1] * v1 - a[2] * v2 - a[3] * v3 - a[4] * v4;
            const double out = b[0] * v0 + b[1] * v1 + b[2] * v2 + b[3] * v3 + b[4] * v4;
            *sum += out * out;
            v4 = v3;
            v3 = v2;
            v2 = v1;
            v1 = v0;
        }

        state[1] = v1;
        state[2] = v2;
        state[3] = v3;
        state[4] = v4;
    };

    double sums[maxChannels] = {};

    if (numChannels == 1)
    {
        run (channels[0], v[0], &sums[0]);
    }
    else
    {
        // Two channels in one loop: each one's chain waits on itself only, so
        // the processor works on both at once. Same operations, same results.
        double l1 = v[0][1], l2 = v[0][2], l3 = v[0][3], l4 = v[0][4];
        double r1 = v[1][1], r2 = v[1][2], r3 = v[1][3], r4 = v[1][4];
        const float* left = channels[0];
        const float* right = channels[1];

        for (std::size_t i = 0; i < numSamples; ++i)
        {
            const double l0 = (double) left[i] - a[1] * l1 - a[2] * l2 - a[3] * l3 - a[4] * l4;
            const double r0 = (double) right[i] - a[1] * r1 - a[2] * r2 - a[3] * r3 - a[4] * r4;
            const double leftOut = b[0] * l0 + b[1] * l1 + b[2] * l2 + b[3] * l3 + b[4] * l4;
            const double rightOut = b[0] * r0 + b[1] * r1 + b[2] * r2 + b[3] * r3 + b[4] * r4;
            sums[0] += leftOut * leftOut;
            sums[1] += rightOut * rightOut;
            l4 = l3;
            l3 = l2;
            l2 = l1;
            l1 = l0;
            r4 = r3;
            r3 = r2;
            r2 = r1;
            r1 = r0;
        }

        v[0][1] = l1;
        v[0][2] = l2;
        v[0][3] = l3;
        v[0][4] = l4;
        v[1][1] = r1;
        v[1][2] = r2;
        v[1][3] = r3;
        v[1][4] = r4;
    }

    for (int channel = 0; channel < numChannels; ++channel)
        for (int k = 1; k < 5; ++k)
            v[channel][k] = flushed (v[channel][k]);

    return sums[0] + sums[1];
}

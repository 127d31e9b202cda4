#pragma once

#include <cmath>

namespace orvanta
{
/** A second-order high-pass filter's five coefficients, already divided by a0, in
    the order the filter step reads them: b0, b1, b2, a1, a2. */
struct HighPassCoefficients
{
    float coefficients[5];
};

/** The high-pass corner for a rate, frequency and Q: computed in double precision
    and stored as floats, with the framework's IIRCoefficients::makeHighPass
    operations in the same order, so both give the same bits. */
inline HighPassCoefficients makeHighPassCoefficients (double sampleRate, double frequency, double q) noexcept
{
    // Written as the framework writes its pi, a long double literal made double.
    const double pi = static_cast<double> (3.141592653589793238L);

    const double n = std::tan (pi * frequency / sampleRate);
    const double nSquared = n * n;
    const double c1 = 1.0 / (1.0 + 1.0 / q * n + nSquared);

    // a0 is 1; it is divided out all the same, as the framework does.
    const double a = 1.0 / 1.0;

    return { { (float) (c1 * a),
               (float) (c1 * -2.0 * a),
               (float) (c1 * a),
               (float) (c1 * 2.0 * (nSquared - 1.0) * a),
               (float) (c1 * (1.0 - 1.0 / q * n + nSquared) * a) } };
}
} // namespace orvanta

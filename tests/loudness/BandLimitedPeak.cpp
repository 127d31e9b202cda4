#include "BandLimitedPeak.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace bandlimitedpeak
{
namespace
{
double besselI0 (double x)
{
    double sum = 1.0, term = 1.0;

    for (int k = 1; k < 60; ++k)
    {
        term *= (x * 0.5) * (x * 0.5) / ((double) k * (double) k);
        sum += term;
    }

    return sum;
}

/** A Kaiser-windowed sinc reading points between sample n and n + 1 from
    samples n - halfWidth + 1 to n + halfWidth. */
class Interpolator
{
public:
    Interpolator (long halfWidthIn, int pointsIn, double beta) : halfWidth (halfWidthIn), points (pointsIn)
    {
        const double pi = std::acos (-1.0);

        for (int point = 0; point < points; ++point)
        {
            for (long k = 0; k < 2 * halfWidth; ++k)
            {
                const double distance = (double) point / points + (double) (halfWidth - 1 - k);
                const double ratio = distance / (double) halfWidth;
                const double sinc = distance == 0.0 ? 1.0 : std::sin (pi * distance) / (pi * distance);
                taps.push_back (std::abs (ratio) < 1.0
                                    ? sinc * besselI0 (beta * std::sqrt (1.0 - ratio * ratio)) / besselI0 (beta)
                                    : 0.0);
            }
        }
    }

    /** The highest magnitude between sample n and the next, both included. */
    double peakAfter (const std::vector<float>& samples, long n) const
    {
        const auto length = (long) samples.size();
        double peak = 0.0;

        for (int point = 0; point < points; ++point)
        {
            double sum = 0.0;

            for (long k = 0; k < 2 * halfWidth; ++k)
                if (const long index = n - (halfWidth - 1) + k; index >= 0 && index < length)
                    sum += samples[(std::size_t) index] * taps[(std::size_t) (point * 2 * halfWidth + k)];

            peak = std::max (peak, std::abs (sum));
        }

        return std::max (peak, n + 1 < length ? (double) std::abs (samples[(std::size_t) n + 1]) : 0.0);
    }

private:
    const long halfWidth;
    const int points;
    std::vector<double> taps;
};
} // namespace

double peakDb (const std::vector<float>& samples)
{
    const Interpolator rough (16, 8, 8.0), close (64, 32, 10.0);
    const auto length = (long) samples.size();
    std::vector<double> roughPeaks ((std::size_t) length);

    for (long n = 0; n < length; ++n)
        roughPeaks[(std::size_t) n] = rough.peakAfter (samples, n);

    const double roughHighest = length > 0 ? *std::max_element (roughPeaks.begin(), roughPeaks.end()) : 0.0;
    double peak = 0.0;

    for (long n = 0; n < length; ++n)
        if (roughPeaks[(std::size_t) n] >= roughHighest * std::pow (10.0, -2.0 / 20.0))
            peak = std::max (peak, close.peakAfter (samples, n));

    return peak > 0.0 ? 20.0 * std::log10 (peak) : -std::numeric_limits<double>::infinity();
}
} // namespace bandlimitedpeak

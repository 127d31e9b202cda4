#include "SortedLoudnessRange.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace sortedrange
{
double rangeOf (const std::vector<double>& shortTermLufs)
{
    std::vector<double> passed;
    double energy = 0.0;

    for (const double lufs : shortTermLufs)
    {
        if (lufs >= -70.0)
        {
            passed.push_back (lufs);
            energy += std::pow (10.0, (lufs + 0.691) / 10.0);
        }
    }

    if (passed.empty())
        return std::numeric_limits<double>::quiet_NaN();

    const double relativeGate = 10.0 * std::log10 (energy / (double) passed.size()) - 0.691 - 20.0;
    std::sort (passed.begin(), passed.end());
    passed.erase (passed.begin(), std::lower_bound (passed.begin(), passed.end(), relativeGate));

    const auto at = [&passed] (double percentile)
    { return passed[(std::size_t) ((double) (passed.size() - 1) * percentile + 0.5)]; };

    return at (0.95) - at (0.10);
}
} // namespace sortedrange

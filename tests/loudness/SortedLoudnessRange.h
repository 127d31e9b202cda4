#pragma once

// EBU Tech 3342's loudness range taken the plain way, from every short-term
// level kept in a list and sorted: what the engine's histogram of 0.01 LU
// steps is held against.

#include <vector>

namespace sortedrange
{
/** The range of these short-term levels (LUFS), gated at -70 LUFS and then 20
    LU under the power mean of those that pass, from the 10th to the 95th
    percentile (of n levels sorted, the one at (n - 1) * p rounded to nearest,
    as libebur128 picks them). NaN when none passes the absolute gate. */
double rangeOf (const std::vector<double>& shortTermLufs);
} // namespace sortedrange

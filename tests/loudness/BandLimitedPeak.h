#pragma once

// The peak of the band-limited signal that samples stand for, read closer than
// any 4x meter reads it: a long Kaiser-windowed sinc (+-64 samples) at 32
// points per interval, in double. Slow, so it first reads every interval with
// a short one (+-16 samples, 8 points) and looks closely only at those within
// 2 dB of the highest reading: a short filter is not that far off.

#include <vector>

namespace bandlimitedpeak
{
/** In dBFS; -inf for digital silence. */
double peakDb (const std::vector<float>& samples);
} // namespace bandlimitedpeak

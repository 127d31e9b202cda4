#pragma once

#include "StereoAudio.h"

#include <cstddef>
#include <string>

/** Compares two recordings bit for bit (so -0 differs from +0 and a NaN matches only
    the same NaN) and, where they differ, says exactly where. */
class SampleComparison
{
public:
    /** Where `actual` first leaves `expected`; `blockSize` is the host's block length,
        used to name the block in which it happened. */
    SampleComparison (const StereoAudio& expected, const StereoAudio& actual, int blockSize);

    bool identical() const noexcept { return sameLength && numDiffering == 0; }

    /** The number of leading frames in which both channels match. */
    std::size_t matchingPrefix() const noexcept { return firstDifference; }

    /** One paragraph for a test failure; empty when identical. */
    std::string describe() const;

private:
    bool sameLength = true;
    std::size_t expectedFrames = 0;
    std::size_t actualFrames = 0;
    std::size_t firstDifference = 0;
    std::size_t numDiffering = 0;
    int blockSize = 0;
    int firstChannel = 0;
    float expectedValue = 0.0f;
    float actualValue = 0.0f;
};

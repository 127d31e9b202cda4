#pragma once

#include "quorvel/InputLimits.h"
#include "quorvel/RecalcSchedule.h"
#include "quorvel/StereoSample.h"

namespace quorvel
{
/** Walks a block one pair at a time, in place: limits the input, recalculates
    when `schedule` says so, and writes back what `processPair` returns. With
    `right` null (mono) the limited left sample serves as both sides and only
    the left result is written.

    Not noexcept: an exception from a hook must reach the caller, which restores
    the floating-point mode. */
template <typename PreCalculate, typename ProcessPair>
void runSampleLoop (float* left, float* right, int numSamples, RecalcSchedule& schedule,
                    PreCalculate&& preCalculate, ProcessPair&& processPair)
{
    for (int i = 0; i < numSamples; ++i)
    {
        const float l = limitSample (left[i], leftLowestInput, highestInput);
        const float r = right != nullptr ? limitSample (right[i], rightLowestInput, highestInput) : l;

        if (schedule.dueBeforeNextPair())
            preCalculate();

        const StereoSample out = processPair (StereoSample { l, r });

        left[i] = out.left;

        if (right != nullptr)
            right[i] = out.right;
    }
}
} // namespace quorvel

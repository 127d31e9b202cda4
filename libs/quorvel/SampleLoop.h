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

/** The same loop for a product that can run the pairs between two recalculations
    as one span: limits each pair in place, recalculates when `schedule` says so,
    calls `seePair` (the product's per-pair bookkeeping, such as noticing a
    parameter change) for each pair in order, and hands every stretch of pairs
    that share one recalculation to `processSpan (left, right, numPairs)`. The
    limits, the schedule, the recalculations and the per-pair calls come in the
    order runSampleLoop() makes them, so a span that gives what `processPair`
    would pair after pair gives the same block. */
template <typename PreCalculate, typename SeePair, typename ProcessSpan>
void runSpanLoop (float* left, float* right, int numSamples, RecalcSchedule& schedule,
                  PreCalculate&& preCalculate, SeePair&& seePair, ProcessSpan&& processSpan)
{
    int spanStart = 0;

    for (int i = 0; i < numSamples; ++i)
    {
        left[i] = limitSample (left[i], leftLowestInput, highestInput);

        if (right != nullptr)
            right[i] = limitSample (right[i], rightLowestInput, highestInput);

        if (schedule.dueBeforeNextPair())
        {
            processSpan (left + spanStart, right != nullptr ? right + spanStart : nullptr, i - spanStart);
            spanStart = i;
            preCalculate();
        }

        seePair();
    }

    processSpan (left + spanStart, right != nullptr ? right + spanStart : nullptr, numSamples - spanStart);
}
} // namespace quorvel

// ProgressCount: how far a writing is, told to the progress callback.
#include "ProgressCount.h"

ProgressCount::ProgressCount (const Callback& callback, juce::int64 totalSamples, double sampleRate)
    : progress ((double) totalSamples / sampleRate > 5.0 ? callback : Callback {}), total (totalSamples)
{
}

void ProgressCount::add (int numSamples)
{
    done += numSamples;

    if (progress)
        progress ((double) done / (double) total);
}

ProgressCount::Callback ProgressCount::part (const Callback& whole, double from, double to)
{
    if (! whole)
        return {};

    return [whole, from, to] (double fraction) { whole (from + (to - from) * fraction); };
}

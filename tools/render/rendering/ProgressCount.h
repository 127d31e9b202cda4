// ProgressCount: how far a writing is, told to the progress callback.
#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** Tells a progress callback how many of `total` samples have been taken, for
    inputs of more than a few seconds (a bar is not worth drawing for less). */
class ProgressCount final
{
public:
    /** Called with the fraction done, 0 to 1 (FileRenderer::ProgressCallback). */
    using Callback = std::function<void (double fractionDone)>;

    ProgressCount (const Callback& callback, juce::int64 totalSamples, double sampleRate);

    void add (int numSamples);

    /** A callback that reports its fractions into [from, to] of `whole`. */
    static Callback part (const Callback& whole, double from, double to);

private:
    const Callback progress;
    const juce::int64 total;
    juce::int64 done = 0;
};

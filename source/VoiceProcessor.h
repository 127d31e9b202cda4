#pragma once

#include "Chain.h"
#include "quorvel/RecalcSchedule.h"

namespace orvanta
{
/** The whole product without the framework: the frame's pair loop (input limits,
    recalculation schedule) around the voice chain, over mono or stereo blocks.
    What the plug-in does with the same mode, sample rate and blocks, pair for
    pair; the WebAssembly build runs it.

    The plug-in runs its blocks with denormals flushed to zero; this class leaves
    the floating-point mode to its caller.

    Single-threaded: setModeIndex() and process() from the same thread. Nothing
    here allocates after construction. */
class VoiceProcessor final
{
public:
    /** The mode at construction, as the plug-in's Mode parameter defaults to it. */
    static constexpr int defaultModeIndex = 2;

    /** `sampleRate` is the host rate; an unusable one (see isUsableSampleRate)
        falls back to 96000, as the plug-in's does before any valid rate. */
    explicit VoiceProcessor (double sampleRate) noexcept;

    /** 0 "bypass", 1 "Gentle", 2 "Medium", 3 "Powerful", 4 to 9 the neutral set.
        Takes effect where a change of the plug-in's Mode parameter would: from the
        next pair processed. */
    void setModeIndex (int newModeIndex) noexcept;

    int getModeIndex() const noexcept { return requestedModeIndex; }

    /** Processes a block in place; `right` null for mono (only `left` is written). */
    void process (float* left, float* right, int numSamples) noexcept;

    /** The chain as it runs, for tests. */
    const Chain& getChain() const noexcept { return chain; }

private:
    void recalculate() noexcept;
    void seeModeChange() noexcept;

    double sampleRate = 96000.0;
    int requestedModeIndex = defaultModeIndex;
    // The mode the last pair saw; none at construction, so the first pair reports
    // a change as the plug-in's first pair does.
    int seenModeIndex = -1;
    quorvel::RecalcSchedule schedule;
    Chain chain;
};
} // namespace orvanta

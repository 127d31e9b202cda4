#pragma once

#include "TruePeakDetector.h"

#include <cstdint>
#include <vector>

/** A look-ahead limiter that holds the true peak (inter-sample peaks included)
    of a mono or stereo signal at or below a ceiling, with one gain for both
    channels so the stereo image stays put.

    For each sample it works out the gain that would bring the highest of it and
    the points interpolated between it and the next (TruePeakDetector, at least
    4x) down to the ceiling, then in this order:
    - holds the lowest of those gains for lookAhead + 2 x reach samples (the
      look-ahead and the interpolator's reach on both sides of the peak), so the
      gain is already down on every sample the peak's interpolation reads;
    - releases: the gain may drop at once but rises back towards 1 as a
      one-pole filter whose time constant moves from 50 ms (isolated peaks) to
      200 ms (peaks close together, as in dense speech) with how much of the
      last second the gain was down by more than 0.5 dB, so a run of syllables
      is held down evenly instead of pumping between them;
    - averages that over the look-ahead window, so the gain falls in a straight
      ramp over the look-ahead instead of stepping: two adjacent samples' gains
      never differ by more than 1 / lookAheadSamples.
    Every gain is at most the gain its own peak needs, so nothing passes above
    the ceiling as the detector sees it. It aims safetyMarginDb under the
    ceiling, for the rounding of its float arithmetic against a meter working
    in double (measured: a few millionths of a dB).

    The look-ahead is 3 ms (rounded to whole samples, at least 1). The output is
    the input delayed by getLatencySamples() (look-ahead plus 23 samples for the
    interpolators and the hold) times the gain. A signal that never comes near
    the ceiling passes with a gain of exactly 1, bit for bit; after limiting, the
    gain returns to exactly 1 once it is within 1e-6 of it (about 0.7 to 2.8 s).

    prepare() allocates; process() allocates, locks and logs nothing. Samples
    must be finite. */
class TruePeakLimiter final
{
public:
    static constexpr double lookAheadSeconds = 0.003;
    static constexpr double safetyMarginDb = 0.01;
    static constexpr double fastReleaseSeconds = 0.05;
    static constexpr double slowReleaseSeconds = 0.2;

    /** How far back the release looks to tell isolated peaks from dense ones. */
    static constexpr double releaseMemorySeconds = 1.0;

    /** `ceiling` is a linear amplitude (1 = full scale); peaks are held
        safetyMarginDb under it. */
    void prepare (double sampleRate, int numChannels, float ceiling);

    /** Back to silence and a gain of 1, allocating nothing. */
    void reset() noexcept;

    /** Limits numSamples of each channel in place; each output sample is the
        input from getLatencySamples() earlier. When `gains` is given, it
        receives the gain applied to each output sample. */
    void process (float* const* channels, int numSamples, float* gains = nullptr) noexcept;

    /** As process(), with what the detector would read from these samples
        given: peaks[i] the reading for sample i, as TruePeakDetector::process
        gives it (the peak of the interval TruePeakDetector::latency samples
        earlier). The detector is linear, so readings taken once before a gain
        serve for any gain, scaled by it; the safety margin covers the scaled
        reading's float rounding. */
    void processWithPeaks (float* const* channels, const float* peaks, int numSamples, float* gains = nullptr) noexcept;

    /** The gains processWithPeaks() would apply for these readings, without the
        audio: for working out what another gain would do. */
    void gainsOnly (const float* peaks, int numSamples, float* gains) noexcept;

    /** getLatencySamples() after prepare (sampleRate, ...). */
    static int latencyFor (double sampleRate) noexcept;

    int getLatencySamples() const noexcept { return latency; }
    int getLookAheadSamples() const noexcept { return lookAhead; }

    /** The largest change of gain from one sample to the next. */
    double getLargestGainStep() const noexcept { return 1.0 / lookAhead; }

    /** Whether any gain below 1 has been applied since prepare() or reset(). */
    bool hasLimited() const noexcept { return limited; }

    /** The lowest gain applied since prepare() or reset(); 1 when none was lower. */
    double getLowestGain() const noexcept { return lowestGain; }

private:
    double nextGain (float peak) noexcept;

    /** While the gain rests at exactly 1 with nothing lower held, a reading
        under the ceiling leaves it at 1: takes the leading readings that do,
        moving the state on exactly as nextGain() would, and returns how many. */
    int takeRestingRun (const float* readings, int numSamples) noexcept;

    TruePeakDetector detector;
    int numChannels = 0;
    float ceiling = 1.0f;

    int lookAhead = 1;
    int holdLength = 1;
    int latency = 0;

    double samplesPerSecond = 44100.0;
    double releaseMemory = 0.0; // per-sample coefficient

    // Lowest gain over the hold window: a queue of (sample index, gain) whose
    // gains rise from front to back, in a ring of holdLength entries.
    struct HoldEntry
    {
        std::int64_t index;
        double gain;
    };
    std::vector<HoldEntry> holdQueue;
    int holdFront = 0, holdSize = 0;
    std::int64_t sampleIndex = 0;

    double released = 1.0;
    double limitingShare = 0.0; // of the last second or so down by 0.5 dB or more, from 0 to 1

    // The released gain over the last lookAhead samples, their sum and how many
    // of them are below 1 (when none is, the gain is exactly 1, whatever the
    // sum's rounding).
    std::vector<double> rampWindow;
    int rampPosition = 0;
    double rampSum = 0.0;
    double rampSumSinceAdded = 0.0; // the largest rampSum since it was last added up afresh
    int rampBelowOne = 0;

    std::vector<float> peaks; // the detector's, for a part of a block

    // The audio, delayed by `latency` frames.
    std::vector<float> delayLine; // [channel * latency + position]
    int delayPosition = 0;

    bool limited = false;
    double lowestGain = 1.0;
};

#pragma once

#include <vector>

/** The highest magnitude of a mono or stereo signal between one sample and the
    next, inter-sample peaks included, read with two polyphase FIR interpolators
    at once and the higher reading kept:

    - a reconstruction interpolator, 4x: a Kaiser-windowed sinc (beta 5) of 16
      taps per phase, each phase scaled to unity gain at DC so a steady level
      never reads high; within -0.02 to +0.05 dB of flat up to 0.4 of the sample
      rate (17.6 kHz at 44.1 kHz);
    - the interpolator of BS.1770 true-peak meters as libebur128 (the renderer's
      meter) builds it: a 49-tap Hann-windowed sinc, 4x below 96 kHz and 2x
      below 192 kHz (none above: the meter reads sample peaks there).

    Between them they read at least 4x everywhere. Two interpolators, because
    for content close to the Nyquist frequency "the" inter-sample peak depends
    on the filter that reconstructs it: the reconstruction one reads high-
    frequency peaks the meter's shorter filter smooths away, and the meter's
    passband ripple (up to +0.1 dB) reads some peaks higher than a flat filter
    would. A limiter fed the higher of the two holds the ceiling as either reads
    it. */
class TruePeakDetector final
{
public:
    static constexpr int maxChannels = 2;

    /** Samples the window holds: the meter's 2x filter reads 12 on each side. */
    static constexpr int windowLength = 24;

    /** Frames between feeding a frame and reading the peak of its interval:
        the interpolators need the samples after it. */
    static constexpr int latency = windowLength / 2;

    /** Samples on each side of an interval that the interpolators read: a gain
        change within them changes the interval's peak. */
    static constexpr int reach = windowLength / 2;

    /** Allocates; the detector starts from silence. */
    void prepare (int numChannels, double sampleRate);

    /** Back to silence, allocating nothing. */
    void reset() noexcept;

    /** Feeds numFrames frames (numChannels arrays of finite samples) and writes
        one peak per frame: the highest magnitude over all channels of the frame
        fed `latency` frames before it and of the interpolated points between
        that frame and the one after it. */
    void process (const float* const* channels, int numFrames, float* peaks) noexcept;

private:
    // Frames filtered at a time: each interpolated point is a short FIR over the
    // chunk, a loop over frames the compiler vectorises.
    static constexpr int chunkLength = 256;

    void processChunk (const float* const* channels, int numFrames, float* peaks) noexcept;

    // Lanes: 0 the sample itself, 1-3 the reconstruction quarters, 4-7 the
    // meter's phases (unused ones zero).
    static constexpr int numLanes = 8;

    struct Lane
    {
        float taps[windowLength];
        int firstTap, endTap; // the non-zero ones
    };

    int numChannels = 0;
    std::vector<Lane> lanes; // the interpolated points in use

    // Per channel, the last windowLength - 1 samples followed by a chunk.
    std::vector<std::vector<float>> lines;
    std::vector<float> interpolated; // one lane over a chunk
};

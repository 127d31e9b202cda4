#pragma once

#include "SlidingLoudness.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

/** Programme loudness of mono or stereo audio after ITU-R BS.1770-4 and
    EBU R128: integrated loudness, loudness range, true peak, sample peak and
    the loudest momentary and short-term readings.

    Integrated loudness and the peaks are libebur128's. The loudness range and
    the loudest readings are the engine's (SlidingLoudness), the same
    arithmetic the web page runs: short-term readings at 10 Hz, as EBU Tech
    3342 asks, where libebur128 keeps one a second for its range.

    Feed it blocks of any length, interleaved or one array per channel. A mono
    signal counts as one channel (weight 1), not as the two of a dual-mono pair.
    Its memory stays the same however long the audio: the gating keeps a
    histogram of block loudness in 0.1 LU steps, not a list of blocks. */
class LoudnessMeter final
{
public:
    /** Lowest and highest sample rates measured. Below 8000 Hz the K-weighting's
        1.7 kHz shelf sits too close to the Nyquist frequency (at 2000 Hz its
        filter is not even stable); above, the measuring library refuses. */
    static constexpr double lowestSampleRate = 8000.0;
    static constexpr double highestSampleRate = 2822400.0;

    /** What was measured. A value that cannot be measured is never a number:
        integrated loudness is NaN for less audio than one 400 ms gating block and
        -inf when no block passes the gates (silence, or all below -70 LUFS); the
        loudness range is NaN when no 3 s short-term block passes the absolute gate
        (less than 3 s of audio, or too quiet); peaks are -inf for digital silence;
        the loudest momentary and short-term readings are NaN before their
        window is first whole (400 ms, 3 s) and -inf for digital silence. */
    struct Measurement
    {
        double integratedLufs;
        double loudnessRangeLu;
        double truePeakDbtp;   // highest of the channels
        double samplePeakDbfs; // highest of the channels
        double maxMomentaryLufs;
        double maxShortTermLufs;

        /** True for a finite value: a loudness or peak that was measured. */
        static bool isMeasured (double value);
    };

    /** Empty when these channels and rate can be measured, else why not, phrased
        to follow "cannot measure FILE: ". */
    static std::string checkFormat (int numChannels, double sampleRate);

    /** Throws std::invalid_argument when checkFormat refuses, std::bad_alloc when
        the measuring state cannot be made. */
    LoudnessMeter (int numChannels, double sampleRate);
    ~LoudnessMeter();

    LoudnessMeter (const LoudnessMeter&) = delete;
    LoudnessMeter& operator= (const LoudnessMeter&) = delete;

    /** numFrames frames of numChannels samples each, interleaved. */
    void addInterleaved (const float* samples, std::size_t numFrames);

    /** numFrames samples from each of numChannels arrays. */
    void addChannels (const float* const* channels, std::size_t numFrames);

    /** Everything fed so far. */
    Measurement measure() const;

    int getNumChannels() const noexcept { return numChannels; }
    std::uint64_t getNumFramesFed() const noexcept { return framesFed; }

private:
    struct State;

    static int checkedChannels (int numChannels, double sampleRate);

    /** Feeds interleaved frames held in the scratch buffer, which it may change. */
    void feed (float* samples, std::size_t numFrames);

    const int numChannels;
    std::unique_ptr<State> state;
    SlidingLoudness sliding;

    // The library computes the gating blocks on its own grid of 100 ms steps
    // (rounded to whole samples), as SlidingLoudness does.
    const std::uint64_t framesPer100ms;
    std::uint64_t framesFed = 0;

    std::vector<float> interleaveScratch;
    std::vector<std::vector<float>> planarScratch;
};

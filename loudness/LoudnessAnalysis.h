#pragma once

#include "SlidingLoudness.h"
#include "TruePeakDetector.h"

#include <cstddef>
#include <cstdint>
#include <vector>

/** Programme loudness of mono or stereo audio after ITU-R BS.1770-4 and EBU
    R128, fed a block at a time: integrated loudness, loudness range, true peak,
    sample peak, the loudest momentary and short-term readings, and the
    short-term loudness every 100 ms for a curve. The engine's own meter, with
    no library beneath, so that what has no libebur128 (the web page) measures
    as the renderer's meter does.

    The loudness is SlidingLoudness's, the same arithmetic the renderer's
    --analyze shows: integrated loudness gated in libebur128's 0.1 LU steps,
    the range from short-term readings at 10 Hz, as EBU Tech 3342 asks
    (libebur128 takes one a second), the loudest momentary reading every
    10 ms and the loudest short-term one every 100 ms. The true peak is
    TruePeakDetector's, the higher of a 4x reconstruction filter and
    libebur128's own interpolator: it reads as libebur128 does, or
    higher where the flatter filter finds a higher peak near the Nyquist
    frequency. On tones below 0.4 of the rate the two read within the
    flatter filter's ripple (0.05 dB); on hiss up to the Nyquist frequency the
    engine reads up to some 0.5 dB higher, nearer the band-limited peak,
    which both 4x filters underread. The tail after the last frame reads as
    silence, as a player and the limiter take it.

    Memory stays the same however long the audio, but for the curve: four
    bytes a point, 144 KB an hour. */
class LoudnessAnalysis final
{
public:
    /** Rates measured: below 8000 Hz the K-weighting's 1.7 kHz shelf sits too
        close to the Nyquist frequency; above, libebur128 refuses, and the two
        should measure the same. */
    static constexpr double lowestSampleRate = 8000.0;
    static constexpr double highestSampleRate = 2822400.0;

    /** True for 1 or 2 channels at a rate from lowestSampleRate to highestSampleRate. */
    static bool canMeasure (int numChannels, double sampleRate) noexcept;

    /** As LoudnessMeter's: a value that cannot be measured is never a number.
        Integrated loudness is NaN for less audio than one 400 ms block and
        -inf when no block passes the gates (silence, or all below -70 LUFS);
        the loudness range is NaN when no short-term block passes the absolute
        gate (less than 3 s of audio, or too quiet); peaks are -inf for digital
        silence. */
    struct Measurement
    {
        double integratedLufs;
        double loudnessRangeLu;
        double truePeakDbtp;   // highest of the channels
        double samplePeakDbfs; // highest of the channels
        double maxMomentaryLufs; // NaN under 400 ms
        double maxShortTermLufs; // NaN under 3 s
    };

    /** Allocates. numChannels and sampleRate as canMeasure accepts them. */
    LoudnessAnalysis (int numChannels, double sampleRate);

    /** numFrames samples from each of the channels' arrays. Samples that are
        not finite count as silence. Allocates only as the curve grows. */
    void addChannels (const float* const* channels, std::size_t numFrames);

    /** Everything fed so far. Allocates a copy of the true-peak detector to
        read the last frames' peaks. */
    Measurement measure() const;

    /** Short-term loudness in LUFS, point i of the 3 s that end with step i
        (the first 29 with silence before the audio); -inf for silence. A point
        per whole step fed. */
    const std::vector<float>& getShortTermCurve() const noexcept { return loudness.getShortTermCurve(); }

    /** Frames in a 100 ms step at a rate, rounded as libebur128 rounds them. */
    static std::uint64_t framesPerStepAt (double sampleRate) noexcept;

    std::uint64_t getFramesPerStep() const noexcept { return loudness.getFramesPerStep(); }
    std::uint64_t getNumFramesFed() const noexcept { return loudness.getNumFramesFed(); }

private:
    const int numChannels;
    SlidingLoudness loudness;

    TruePeakDetector truePeaks;
    float truePeak = 0.0f, samplePeak = 0.0f;

    std::vector<std::vector<float>> finiteScratch; // a block with silence for what is no number
    std::vector<float> peakScratch;
};

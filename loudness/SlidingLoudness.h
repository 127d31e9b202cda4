#pragma once

#include "HistogramGating.h"
#include "KWeighting.h"
#include "LoudnessRange.h"

#include <cstddef>
#include <cstdint>
#include <vector>

/** The loudness of mono or stereo audio read through sliding windows, as an
    EBU-mode meter reads it: the momentary (400 ms) and short-term (3 s)
    loudness, and from them the integrated loudness (ITU-R BS.1770-4 gating,
    in libebur128's 0.1 LU steps as --analyze prints it: HistogramGating),
    the loudness range (EBU Tech 3342, from the short-term loudness at 10 Hz)
    and the loudest momentary and short-term readings. One set of arithmetic
    for every face that shows these figures: the renderer's --analyze, report
    and plots, and the web page.

    The audio is K-weighted (KWeighting) and its energy summed per 100 ms step,
    on libebur128's grid (steps counted from the first frame fed, of the frames
    libebur128 rounds 100 ms to), and per tenth of a step. The gating blocks,
    the short-term readings and the curve are taken at every step; the
    loudest momentary reading at every tenth, since a 400 ms burst that
    straddles two steps reads up to 0.6 LU low at 10 Hz (EBU Tech 3341 holds
    the loudest momentary reading of such bursts to 0.1 LU). A window counts
    from where it is first whole: 400 ms for the momentary one, 3 s for the
    short-term one. Memory stays the same however long the audio, but for the
    curve when kept: four bytes a step, 144 KB an hour. */
class SlidingLoudness final
{
public:
    /** Allocates. One or two channels, at a rate of at least 10 Hz. */
    SlidingLoudness (int numChannels, double sampleRate, bool keepShortTermCurve);

    /** numFrames finite samples from each of the channels' arrays. Allocates
        only as the curve grows. */
    void addChannels (const float* const* channels, std::size_t numFrames);

    /** NaN for less audio than one 400 ms block, -inf when no block passes the
        gates (silence, or all below -70 LUFS). */
    double getIntegratedLufs() const;

    /** NaN when no short-term reading passes the absolute gate (under 3 s of
        audio, or too quiet). */
    double getLoudnessRangeLu() const;

    /** The loudest momentary and short-term readings, ungated: NaN before the
        window is first whole (400 ms, 3 s), -inf for digital silence. */
    double getMaxMomentaryLufs() const;
    double getMaxShortTermLufs() const;

    /** Short-term loudness in LUFS, point i of the 3 s that end with step i
        (the first 29 with silence before the audio); -inf for silence. A point
        per whole step fed; empty unless kept. */
    const std::vector<float>& getShortTermCurve() const noexcept { return shortTermCurve; }

    /** Frames in a 100 ms step at a rate, rounded as libebur128 rounds them. */
    static std::uint64_t framesPerStepAt (double sampleRate) noexcept;

    std::uint64_t getFramesPerStep() const noexcept { return framesPerStep; }
    std::uint64_t getNumFramesFed() const noexcept { return framesFed; }

private:
    static constexpr int stepsPerMomentary = 4;  // 400 ms
    static constexpr int stepsPerShortTerm = 30; // 3 s
    static constexpr int partsPerStep = 10;      // 10 ms at 48 kHz
    static constexpr int partsPerMomentary = stepsPerMomentary * partsPerStep;

    /** Where part `index` (0 to partsPerStep) of a step starts, in frames from
        the step's start: the same in every step, so 40 parts always span 4 steps. */
    std::uint64_t partStart (int index) const noexcept { return framesPerStep * (std::uint64_t) index / partsPerStep; }

    void endPart();
    void endStep();

    const int numChannels;
    const std::uint64_t framesPerStep;
    const bool keepingCurve;
    std::uint64_t framesFed = 0;

    KWeighting weighting;
    double stepEnergy = 0.0;                     // of the step under way
    double partEnergy = 0.0;                     // of the part of it under way
    int partIndex = 0;                           // which part of the step is under way
    double recentParts[partsPerMomentary] = {};  // the last whole parts' energies, a ring
    int newestPart = partsPerMomentary - 1;
    std::uint64_t partsEnded = 0;
    double recentSteps[stepsPerShortTerm] = {};  // the last whole steps' energies, a ring
    int newestStep = stepsPerShortTerm - 1;
    std::uint64_t stepsEnded = 0;

    HistogramGating gating;
    LoudnessRange range;
    double loudestMomentary = 0.0, loudestShortTerm = 0.0; // energies
    std::vector<float> shortTermCurve;
};

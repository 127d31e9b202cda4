#pragma once

#include <limits>

/** Which gain and limiter ceiling to write a file with, to bring it to its
    loudness target with its true peaks under the ceiling, learning from what
    each writing measured.

    The first writing takes the gain the measured loudness asks for (or one a
    forecast of the limiter's loss aimed with: startingAt), and the limiter at
    the ceiling. A writing that comes out within `tolerance` of the
    target and under the ceiling is kept. Otherwise the next one corrects:
    - the limiter's ceiling, by how far a peak came out over the ceiling (a
      meter reading a peak the limiter did not), plus limiterMarginDb;
    - the gain, by the loudness missed, scaled by how much loudness the last
      change of gain gave (limiting gives back less than a decibel for a
      decibel; taken as at least smallestSlope), at most largestStepDb at a time.
      After the first writing, with no change of gain yet, by the slope its
      writer estimated, if it did (else one for one).
    Where a decibel or more of added gain gave less than smallestSlope of
    itself in loudness, the limiter is turning the gain into distortion: the
    writing before is kept and the search ends. It ends after maxWritings in any
    case. The writing kept is always the last or the one before it.

    Loudness is to be measured finely (IntegratedLoudness): the search reads
    the change a fraction of a dB makes. */
class LoudnessTargetSearch final
{
public:
    static constexpr double tolerance = 0.05; // LU
    static constexpr int maxWritings = 4;
    static constexpr double largestStepDb = 6.0;
    static constexpr double smallestSlope = 0.25; // LU of loudness per dB of gain
    static constexpr double smallestTellingStepDb = 1.0; // of added gain, to call the limiter saturated
    static constexpr double limiterMarginDb = 0.01;

    /** `measuredLufs` is the integrated loudness of what is to be written,
        before any gain: a finite number. */
    LoudnessTargetSearch (double targetLufs, double ceilingDbtp, double measuredLufs) noexcept;

    /** A search whose first writing takes `firstGainDb`, a finite number. */
    static LoudnessTargetSearch startingAt (double targetLufs, double ceilingDbtp, double firstGainDb) noexcept
    {
        LoudnessTargetSearch search (targetLufs, ceilingDbtp, targetLufs);
        search.setting.gainDb = firstGainDb;
        return search;
    }

    /** The change of gain (dB) a writing that missed its target by `missLu`
        (target minus measured) is corrected by, when a decibel of gain gives
        `slope` LU of loudness. */
    static double correctionFor (double missLu, double slope) noexcept;

    struct Setting
    {
        double gainDb;
        double limitDbtp; // the limiter's ceiling
    };

    /** What to write with now. */
    const Setting& next() const noexcept { return setting; }

    /** What the writing made with next() measured (its integrated loudness may
        be NaN or -inf if unmeasurable, taken as on target), and, when known,
        an estimate of the LU of loudness a dB more gain would have given it.
        Returns true when another writing should be made, with a new next(). */
    bool record (double integratedLufs, double truePeakDbtp,
                 double estimatedSlope = std::numeric_limits<double>::quiet_NaN()) noexcept;

    /** As record(), for a writing whose true peaks the limiter held under the
        ceiling by construction (its detector reads with the meter's own
        interpolator among others, and aims a margin under the ceiling), with
        no meter reading of them to correct the limiter by. */
    bool recordHeldByLimiter (double integratedLufs,
                              double estimatedSlope = std::numeric_limits<double>::quiet_NaN()) noexcept
    {
        return record (integratedLufs, -std::numeric_limits<double>::infinity(), estimatedSlope);
    }

    /** The writing to keep, counted from 0, and what it measured (a true
        peak of -inf when held by the limiter). */
    int getChosen() const noexcept { return chosen.index; }
    double getChosenLufs() const noexcept { return chosen.lufs; }
    double getChosenTruePeak() const noexcept { return chosen.truePeak; }

private:
    struct Writing
    {
        int index = -1;
        Setting setting {};
        double lufs = 0.0, truePeak = 0.0;
        bool overCeiling = false;
    };

    const double target, ceiling;
    Setting setting;
    Writing previous, chosen;
    int count = 0;
};

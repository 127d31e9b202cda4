#pragma once

#include "GatedLoudness.h"
#include "LoudnessTargetSearch.h"
#include "PeakReadings.h"
#include "SpooledAudio.h"
#include "TargetForecast.h"
#include "WorkThreads.h"

#include <cstdint>
#include <optional>
#include <vector>

/** A loudness target brought about on the chain's output, all but where the
    audio is kept and what is written:
    - while the chain runs, its output is spooled with the limiter's readings
      of each frame (readPeaks, then spooled once the spool holds the frames),
      measured (its loudness and each 100 ms step's K-weighted energy), and
      the forecast of what the limiter will take is started (TargetForecast);
    - then the spool is written with the gain that brings it to the target,
      through the true-peak limiter (LevelCorrection), each writing measured
      as written and made again where it missed (LoudnessTargetSearch), at
      most four times; the writing to keep is the last or the one before it.
    The caller keeps the spool (SpooledAudio) and makes the writings
    (Writings); threads are optional and change no number. */
class TargetRun final
{
public:
    struct Format
    {
        int numChannels;
        double sampleRate;
        std::int64_t length; // frames
        int bitsPerSample;   // of an integer output, 0 for float
        bool dither;         // of an integer output
    };

    /** One writing: the gain and the limiter's ceiling, linear, and dither. */
    struct Correction
    {
        float gain, ceiling;
        bool dither;
    };

    /** `aimCeilingDbtp`: where the first writing holds the true peaks (a
        lossy output aims under the ceiling). The spool and threads (null for
        none) must outlive the run; the spool's chunks hold up to maxFrames. */
    TargetRun (const Format& format, double targetLufs, double aimCeilingDbtp, const SpooledAudio& spool, int maxFrames,
               WorkThreads* threads);

    /** While the chain runs: the readings of its next numFrames (at most
        maxFrames) into `readings`. */
    void readPeaks (const float* const* channels, int numFrames, float* readings) noexcept;

    /** Then, once the spool holds them, the same frames measured. */
    void spooled (const float* const* channels, int numFrames);

    /** After the last frame is spooled. */
    void finishSpooling();

    /** The limiter's readings of the silence after the end (LevelCorrection). */
    const std::vector<float>& getTailReadings() const noexcept { return tailReadings; }

    /** The chain's output, measured: its integrated loudness (not a finite
        number when there is nothing to bring to the target: too short, or
        silent) and step energies. */
    const GatedLoudness& getChainLoudness() const noexcept { return chainLoudness; }

    TargetForecast& getForecast() noexcept { return forecast; }

    /** A writing's correction for a setting of the search: for integer files
        the limiter aims 3.5 steps lower, since rounding and dither move a
        sample by at most 1.5 steps, and the interpolators' taps add up to at
        most 2.31, so a peak between samples moves by at most that much. */
    Correction correctionFor (const LoudnessTargetSearch::Setting& setting) const noexcept;

    /** Makes the writings of the spool the search asks for. */
    class Writings
    {
    public:
        virtual ~Writings() = default;

        /** The spool written with `correction` (the attempt counted from 0),
            measured as written into `meter`; `lowestLimiterGain` gets the
            limiter's lowest gain. False when the writing failed. */
        virtual bool write (int attempt, const Correction& correction, GatedLoudness& meter, double& lowestLimiterGain) = 0;
    };

    /** The writing kept. */
    struct Chosen
    {
        int attempt;
        double gainDb, limitDbtp; // its setting
        double lowestLimiterGain;
        double reachedLufs;
    };

    /** With a measured chain loudness: writes the spool until it is at
        `searchLufs` with its true peaks held at `searchCeilingDbtp`, the first
        writing aimed by the forecast. Nothing when a writing failed. */
    std::optional<Chosen> search (double searchLufs, double searchCeilingDbtp, Writings& writings);

private:
    const Format format;
    const double targetLufs;
    GatedLoudness chainLoudness;
    PeakReadings peakReadings;
    std::vector<float> tailReadings;
    TargetForecast forecast;
    std::int64_t framesSpooled = 0;
};

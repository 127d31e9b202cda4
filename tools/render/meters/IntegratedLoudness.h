#pragma once

#include "GatedLoudness.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

/** The integrated loudness of mono or stereo audio after ITU-R BS.1770-4, to a
    hundredth of an LU, in memory that does not grow with the audio; and, when
    asked for, its true peak. What a loudness target is steered by.

    The loudness is the engine's (GatedLoudness): K-weighted as libebur128
    weighs it, each 400 ms gating block's energy taken at every 100 ms step, on
    libebur128's grid, and gated on 0.01 LU steps. LoudnessMeter, which
    --analyze prints, uses libebur128's own histogram of 0.1 LU steps and takes
    each block at its step's centre; the two read up to some 0.07 LU apart.
    The true peak is libebur128's, as LoudnessMeter reads it: several times the
    cost of the rest, so only when asked for. */
class IntegratedLoudness final
{
public:
    /** Throws std::invalid_argument for what LoudnessMeter::checkFormat
        refuses, std::bad_alloc when the measuring state cannot be made. */
    IntegratedLoudness (int numChannels, double sampleRate, bool withTruePeak);
    ~IntegratedLoudness();

    IntegratedLoudness (const IntegratedLoudness&) = delete;
    IntegratedLoudness& operator= (const IntegratedLoudness&) = delete;

    /** numFrames samples from each of numChannels arrays; samples that are not
        finite count as silence. */
    void addChannels (const float* const* channels, std::size_t numFrames);

    /** NaN for less audio than one 400 ms block, -inf when no block passes the
        gates (silence, or all below -70 LUFS). */
    double getIntegratedLufs() const;

    /** The highest of the channels' true peaks, -inf for digital silence (and
        when not asked for at construction). */
    double getTruePeakDbtp() const;

    /** From now on, keeps the K-weighted energy of every whole 100 ms step
        (see GatedLoudness::keepStepEnergies). */
    void keepStepEnergies() { loudness.keepStepEnergies(); }
    const std::vector<double>& getStepEnergies() const noexcept { return loudness.getStepEnergies(); }

    /** The frames in a 100 ms step at a rate, rounded as libebur128 rounds them. */
    static std::uint64_t framesPer100msAt (double sampleRate) noexcept
    {
        return GatedLoudness::framesPer100msAt (sampleRate);
    }

private:
    struct State;

    const int numChannels;
    GatedLoudness loudness;
    std::unique_ptr<State> state; // libebur128's, for the true peak only
    std::vector<float> interleaveScratch;
};

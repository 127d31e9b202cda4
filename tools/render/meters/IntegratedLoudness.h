#pragma once

#include "GatedBlocks.h"
#include "KWeighting.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

/** The integrated loudness of mono or stereo audio after ITU-R BS.1770-4, to a
    hundredth of an LU, in memory that does not grow with the audio; and, when
    asked for, its true peak. What a loudness target is steered by.

    The audio is K-weighted here (KWeighting, as libebur128 weighs it) and
    each 400 ms gating block's energy taken at every 100 ms step, on
    libebur128's grid, and gated on 0.01 LU steps (GatedBlocks). LoudnessMeter, which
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
        (the sum of the weighted squares over the channels; steps counted from
        the first frame fed, as the gating blocks are): eight bytes a step,
        some 290 KB an hour. What a loudness forecast starts from. */
    void keepStepEnergies() { keepingSteps = true; }
    const std::vector<double>& getStepEnergies() const noexcept { return stepEnergies; }

    /** The frames in a 100 ms step at a rate, rounded as libebur128 rounds them. */
    static std::uint64_t framesPer100msAt (double sampleRate) noexcept;

private:
    struct State;

    void weigh (const float* const* channels, std::size_t numFrames);

    const int numChannels;
    std::unique_ptr<State> state; // libebur128's, for the true peak only
    const std::uint64_t framesPer100ms;
    std::uint64_t framesFed = 0;
    KWeighting weighting;
    double stepSums[4] {};             // weighted energy of the last 100 ms steps, [0] the one under way
    std::vector<std::vector<float>> finiteScratch; // a block with silence for what is no number

    GatedBlocks gated;

    std::vector<float> interleaveScratch;

    bool keepingSteps = false;
    std::vector<double> stepEnergies;
};

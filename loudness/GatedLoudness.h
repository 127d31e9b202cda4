#pragma once

#include "GatedBlocks.h"
#include "KWeighting.h"

#include <cstddef>
#include <cstdint>
#include <vector>

/** The integrated loudness of mono or stereo audio after ITU-R BS.1770-4, to a
    hundredth of an LU, in memory that does not grow with the audio (but for
    the step energies, when kept).

    The audio is K-weighted (KWeighting, as libebur128 weighs it) and each
    400 ms gating block's energy taken at every 100 ms step, on libebur128's
    grid, and gated on 0.01 LU steps (GatedBlocks). What a loudness target is
    steered by. */
class GatedLoudness final
{
public:
    /** One or two channels, at a rate of at least 10 Hz. */
    GatedLoudness (int numChannels, double sampleRate);

    /** numFrames samples from each of numChannels arrays; samples that are not
        finite count as silence. */
    void addChannels (const float* const* channels, std::size_t numFrames);

    /** NaN for less audio than one 400 ms block, -inf when no block passes the
        gates (silence, or all below -70 LUFS). */
    double getIntegratedLufs() const;

    /** From now on, keeps the K-weighted energy of every whole 100 ms step
        (the sum of the weighted squares over the channels; steps counted from
        the first frame fed, as the gating blocks are): eight bytes a step,
        some 290 KB an hour. What a loudness forecast starts from. Room for
        `expectedSteps` is taken now, so that memory does not grow later. */
    void keepStepEnergies (std::size_t expectedSteps = 0)
    {
        keepingSteps = true;
        stepEnergies.reserve (expectedSteps);
    }
    const std::vector<double>& getStepEnergies() const noexcept { return stepEnergies; }

    /** The frames in a 100 ms step at a rate, rounded as libebur128 rounds them. */
    static std::uint64_t framesPer100msAt (double sampleRate) noexcept;

    /** The frames addChannels() weighs at a time: its sums are grouped so. */
    static constexpr std::size_t scratchFrames = 4096;

private:
    void weigh (const float* const* channels, std::size_t numFrames);

    const int numChannels;
    const std::uint64_t framesPer100ms;
    std::uint64_t framesFed = 0;
    KWeighting weighting;
    double stepSums[4] {}; // weighted energy of the last 100 ms steps, [0] the one under way
    std::vector<std::vector<float>> finiteScratch; // a block with silence for what is no number

    GatedBlocks gated;

    bool keepingSteps = false;
    std::vector<double> stepEnergies;
};

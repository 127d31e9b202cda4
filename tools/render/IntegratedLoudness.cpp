/*
 * Measures integrated loudness and true peak from channel buffers through the ebur128 library,
 * kept in momentary mode. addChannels interleaves each chunk into scratch and hands it to feed,
 * which stops at every 100 ms boundary to read the library's momentary loudness. Each reading at
 * or above the absolute gate is binned into a histogram of 0.01 LU steps. getIntegratedLufs
 * applies the relative gate to that histogram, and getTruePeakDbtp asks the library per channel.
 * Creating the meter holds the shared ebur128 lock exclusively; feeding and peak reads hold it
 * shared.
 */
#include "IntegratedLoudness.h"

#include "LoudnessMeter.h"

#include "Ebur128Lock.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <stdexcept>

namespace
{
// Interleaving works in chunks of this many frames, so the scratch size does not depend on how
// long a block the caller passes.
constexpr std::size_t scratchFrames = 4096;

// Steps of 0.01 LU from the absolute gate up to +40 LUFS (louder than any
// block of samples within +-20, the most the processor passes).
constexpr double absoluteGateLufs = -70.0;
constexpr double stepsPerLu = 100.0;
// 110 LU from -70 to +40 at 100 steps per LU.
constexpr std::size_t numSteps = 11000;

// The inverse of lufsOf; the 0.691 offset cancels between the two.
double energyOf (double lufs)
{
    return std::pow (10.0, (lufs + 0.691) / 10.0);
}

double lufsOf (double energy)
{
    return 10.0 * std::log10 (energy) - 0.691;
}

// Throws with the meter's own refusal text, so a format it cannot measure never reaches
// ebur128_init.
int checkedChannels (int numChannels, double sampleRate)
{
    if (const auto refusal = LoudnessMeter::checkFormat (numChannels, sampleRate); ! refusal.empty())
        throw std::invalid_argument (refusal);

    return numChannels;
}
} // namespace

// Owns the library state and destroys it once; copying is deleted so no second owner can destroy
// it again.
struct IntegratedLoudness::State
{
    explicit State (ebur128_state* s) : meter (s) {}
    ~State() { ebur128_destroy (&meter); }

    State (const State&) = delete;
    State& operator= (const State&) = delete;

    ebur128_state* meter;
};

IntegratedLoudness::IntegratedLoudness (int channels, double sampleRate, bool withTruePeak)
    : numChannels (checkedChannels (channels, sampleRate)),
      framesPer100ms (((std::uint64_t) std::llround (sampleRate) + 5) / 10), // as the library rounds it
      blockCounts (numSteps), blockEnergies (numSteps)
{
    const int mode = EBUR128_MODE_M | (withTruePeak ? EBUR128_MODE_TRUE_PEAK : 0);
    ebur128_state* meter = nullptr;

    {
        const std::unique_lock tables (ebur128Lock());
        meter = ebur128_init ((unsigned) channels, (unsigned long) std::llround (sampleRate), mode);
    }

    // The library's only failure signal here is null, which is reported as an allocation failure.
    if (meter == nullptr)
        throw std::bad_alloc();

    state = std::make_unique<State> (meter);

    // A mono file is one channel at weight 1, as LoudnessMeter counts it.
    ebur128_set_channel (meter, 0, EBUR128_LEFT);

    if (channels == 2)
        ebur128_set_channel (meter, 1, EBUR128_RIGHT);

    interleaveScratch.resize (scratchFrames * (std::size_t) channels);
}

IntegratedLoudness::~IntegratedLoudness() = default;

void IntegratedLoudness::addChannels (const float* const* channels, std::size_t numFrames)
{
    const auto stride = (std::size_t) numChannels;

    for (std::size_t done = 0; done < numFrames;)
    {
        const auto count = std::min (scratchFrames, numFrames - done);

        for (std::size_t channel = 0; channel < stride; ++channel)
        {
            for (std::size_t i = 0; i < count; ++i)
            {
                const float sample = channels[channel][done + i];
                // A NaN or infinite sample is measured as silence so that it cannot corrupt every
                // later block.
                interleaveScratch[i * stride + channel] = std::isfinite (sample) ? sample : 0.0f;
            }
        }

        feed (interleaveScratch.data(), count);
        done += count;
    }
}

void IntegratedLoudness::feed (float* samples, std::size_t numFrames)
{
    // Stops at every 100 ms step, where the library has just finished a block.
    const std::shared_lock tables (ebur128Lock());

    while (numFrames > 0)
    {
        // Frames left to the next boundary: with 4410 frames per step and 4000 already fed, 410.
        const auto toStep = framesPer100ms - framesFed % framesPer100ms;
        const auto count = (std::size_t) std::min<std::uint64_t> (numFrames, toStep);

        if (ebur128_add_frames_float (state->meter, samples, count) != EBUR128_SUCCESS)
            throw std::bad_alloc();

        framesFed += count;
        samples += count * (std::size_t) numChannels;
        numFrames -= count;

        double blockLufs = 0.0;

        // Only at a boundary, once four steps (the 400 ms momentary window) are full, and only
        // when the block is at or above -70 LUFS.
        if (framesFed % framesPer100ms == 0 && framesFed >= 4 * framesPer100ms
            && ebur128_loudness_momentary (state->meter, &blockLufs) == EBUR128_SUCCESS && blockLufs >= absoluteGateLufs)
        {
            // A block at -23.0 LUFS goes to step (−23 + 70) × 100 = 4700; anything above +40 is
            // clamped into the last step.
            const auto step = std::min (numSteps - 1, (std::size_t) ((blockLufs - absoluteGateLufs) * stepsPerLu));
            ++blockCounts[step];
            blockEnergies[step] += energyOf (blockLufs);
        }
    }
}

double IntegratedLoudness::getIntegratedLufs() const
{
    // NaN means under 400 ms, where not even one block exists.
    if (framesFed < 4 * framesPer100ms)
        return std::numeric_limits<double>::quiet_NaN();

    double energy = 0.0;
    std::uint64_t count = 0;

    for (std::size_t step = 0; step < numSteps; ++step)
    {
        energy += blockEnergies[step];
        count += blockCounts[step];
    }

    // Minus infinity means no block passed the absolute gate.
    if (count == 0)
        return -std::numeric_limits<double>::infinity();

    // The relative gate, 10 LU under the blocks that passed the absolute one;
    // a step counts as above it when its centre is.
    const double relativeGate = lufsOf (energy / (double) count) - 10.0;
    energy = 0.0;
    count = 0;

    for (std::size_t step = 0; step < numSteps; ++step)
    {
        // Step 4700's centre is -70 + 4700.5 / 100 = -22.995 LUFS, which is compared with the
        // gate.
        if (absoluteGateLufs + ((double) step + 0.5) / stepsPerLu >= relativeGate)
        {
            energy += blockEnergies[step];
            count += blockCounts[step];
        }
    }

    return count > 0 ? lufsOf (energy / (double) count) : -std::numeric_limits<double>::infinity();
}

double IntegratedLoudness::getTruePeakDbtp() const
{
    double highest = 0.0;
    const std::shared_lock tables (ebur128Lock());

    for (int channel = 0; channel < numChannels; ++channel)
    {
        double value = 0.0;

        if (ebur128_true_peak (state->meter, (unsigned) channel, &value) == EBUR128_SUCCESS)
            highest = std::max (highest, value);
    }

    // No channel reported a positive peak, so the result is minus infinity instead of log10 of
    // zero.
    return highest > 0.0 ? 20.0 * std::log10 (highest) : -std::numeric_limits<double>::infinity();
}

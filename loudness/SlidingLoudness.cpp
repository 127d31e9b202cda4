#include "SlidingLoudness.h"

#include "GatedBlocks.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
double lufsOrSilence (double energy)
{
    return energy > 0.0 ? GatedBlocks::lufsOf (energy) : -std::numeric_limits<double>::infinity();
}
} // namespace

SlidingLoudness::SlidingLoudness (int channels, double sampleRate, bool keepShortTermCurve)
    : numChannels (std::clamp (channels, 1, KWeighting::maxChannels)),
      framesPerStep (std::max<std::uint64_t> (1, framesPerStepAt (sampleRate))),
      keepingCurve (keepShortTermCurve),
      weighting (numChannels, sampleRate)
{
}

std::uint64_t SlidingLoudness::framesPerStepAt (double sampleRate) noexcept
{
    return ((std::uint64_t) std::llround (sampleRate) + 5) / 10;
}

void SlidingLoudness::addChannels (const float* const* channels, std::size_t numFrames)
{
    for (std::size_t done = 0; done < numFrames;)
    {
        const auto intoStep = framesFed % framesPerStep;
        const auto toPartEnd = partStart (partIndex + 1) - intoStep;
        const auto count = (std::size_t) std::min<std::uint64_t> (numFrames - done, toPartEnd);

        const float* from[KWeighting::maxChannels] = { channels[0] + done, channels[numChannels - 1] + done };
        const double energy = weighting.sumOfSquares (from, count);
        stepEnergy += energy;
        partEnergy += energy;

        framesFed += count;
        done += count;

        // Parts of no frames (a step of under ten frames) end at once.
        while (partIndex < partsPerStep && framesFed % framesPerStep == partStart (partIndex + 1) % framesPerStep)
        {
            endPart();

            if (partIndex == partsPerStep)
            {
                partIndex = 0;
                endStep();
                break;
            }
        }
    }
}

void SlidingLoudness::endPart()
{
    newestPart = (newestPart + 1) % partsPerMomentary;
    recentParts[newestPart] = partEnergy;
    partEnergy = 0.0;
    ++partIndex;
    ++partsEnded;

    if (partsEnded >= (std::uint64_t) partsPerMomentary)
    {
        double sum = 0.0;

        for (int back = partsPerMomentary - 1; back >= 0; --back)
            sum += recentParts[(newestPart - back + partsPerMomentary) % partsPerMomentary];

        loudestMomentary = std::max (loudestMomentary, sum / (double) ((std::uint64_t) stepsPerMomentary * framesPerStep));
    }
}

void SlidingLoudness::endStep()
{
    newestStep = (newestStep + 1) % stepsPerShortTerm;
    recentSteps[newestStep] = stepEnergy;
    stepEnergy = 0.0;
    ++stepsEnded;

    // Oldest first, so a window's sum does not depend on where the ring starts.
    auto meanOfLast = [this] (int steps)
    {
        double sum = 0.0;

        for (int back = steps - 1; back >= 0; --back)
            sum += recentSteps[(newestStep - back + stepsPerShortTerm) % stepsPerShortTerm];

        return sum / (double) ((std::uint64_t) steps * framesPerStep);
    };

    // Each channel at weight 1 (a mono file is one channel), as BS.1770 weighs
    // left and right.
    if (stepsEnded >= (std::uint64_t) stepsPerMomentary)
        gating.add (meanOfLast (stepsPerMomentary));

    // Before 3 s the ring still holds the silence it started with: a point of
    // the curve, but no reading of the range or the maximum.
    const double shortTerm = meanOfLast (stepsPerShortTerm);

    if (keepingCurve)
        shortTermCurve.push_back ((float) lufsOrSilence (shortTerm));

    if (stepsEnded >= (std::uint64_t) stepsPerShortTerm)
    {
        range.add (shortTerm);
        loudestShortTerm = std::max (loudestShortTerm, shortTerm);
    }
}

double SlidingLoudness::getIntegratedLufs() const
{
    return stepsEnded >= (std::uint64_t) stepsPerMomentary ? gating.getIntegratedLufs()
                                                            : std::numeric_limits<double>::quiet_NaN();
}

double SlidingLoudness::getLoudnessRangeLu() const
{
    return range.getRangeLu();
}

double SlidingLoudness::getMaxMomentaryLufs() const
{
    return partsEnded >= (std::uint64_t) partsPerMomentary ? lufsOrSilence (loudestMomentary)
                                                            : std::numeric_limits<double>::quiet_NaN();
}

double SlidingLoudness::getMaxShortTermLufs() const
{
    return stepsEnded >= (std::uint64_t) stepsPerShortTerm ? lufsOrSilence (loudestShortTerm)
                                                            : std::numeric_limits<double>::quiet_NaN();
}

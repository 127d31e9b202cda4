#include "LoudnessAnalysis.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
// Frames handled at a time, so scratch memory stays fixed whatever the caller feeds.
constexpr std::size_t scratchFrames = 4096;

double toDecibels (double linear)
{
    return linear > 0.0 ? 20.0 * std::log10 (linear) : -std::numeric_limits<double>::infinity();
}
} // namespace

bool LoudnessAnalysis::canMeasure (int numChannels, double sampleRate) noexcept
{
    return (numChannels == 1 || numChannels == 2) && sampleRate >= lowestSampleRate
           && sampleRate <= highestSampleRate;
}

std::uint64_t LoudnessAnalysis::framesPerStepAt (double sampleRate) noexcept
{
    return ((std::uint64_t) std::llround (sampleRate) + 5) / 10;
}

LoudnessAnalysis::LoudnessAnalysis (int channels, double sampleRate)
    : numChannels (std::clamp (channels, 1, KWeighting::maxChannels)),
      framesPerStep (std::max<std::uint64_t> (1, framesPerStepAt (sampleRate))),
      weighting (numChannels, sampleRate),
      finiteScratch ((std::size_t) numChannels, std::vector<float> (scratchFrames)),
      peakScratch (scratchFrames)
{
    truePeaks.prepare (numChannels, sampleRate);
}

void LoudnessAnalysis::addChannels (const float* const* channels, std::size_t numFrames)
{
    for (std::size_t done = 0; done < numFrames;)
    {
        const auto count = std::min (scratchFrames, numFrames - done);
        const float* finite[KWeighting::maxChannels] = {};

        for (int channel = 0; channel < numChannels; ++channel)
        {
            const float* samples = channels[channel] + done;
            finite[channel] = samples;

            // A NaN or infinity would stay in the weighting filter for good.
            if (! std::all_of (samples, samples + count, [] (float sample) { return std::isfinite (sample); }))
            {
                float* copy = finiteScratch[(std::size_t) channel].data();

                for (std::size_t i = 0; i < count; ++i)
                    copy[i] = std::isfinite (samples[i]) ? samples[i] : 0.0f;

                finite[channel] = copy;
            }

            for (std::size_t i = 0; i < count; ++i)
                samplePeak = std::max (samplePeak, std::abs (finite[channel][i]));
        }

        truePeaks.process (finite, (int) count, peakScratch.data());
        truePeak = std::max (truePeak, *std::max_element (peakScratch.begin(), peakScratch.begin() + (long) count));

        weigh (finite, count);
        done += count;
    }
}

void LoudnessAnalysis::weigh (const float* const* channels, std::size_t numFrames)
{
    for (std::size_t done = 0; done < numFrames;)
    {
        const auto toStepEnd = framesPerStep - framesFed % framesPerStep;
        const auto count = (std::size_t) std::min<std::uint64_t> (numFrames - done, toStepEnd);

        const float* from[KWeighting::maxChannels] = { channels[0] + done, channels[numChannels - 1] + done };
        stepEnergy += weighting.sumOfSquares (from, count);

        framesFed += count;
        done += count;

        if (framesFed % framesPerStep == 0)
            endStep();
    }
}

void LoudnessAnalysis::endStep()
{
    newestStep = (newestStep + 1) % stepsPerShortTerm;
    recentSteps[newestStep] = stepEnergy;
    stepEnergy = 0.0;
    ++stepsEnded;

    // Oldest first, so a block's sum does not depend on where the ring starts.
    auto sumOfLast = [this] (int steps)
    {
        double sum = 0.0;

        for (int back = steps - 1; back >= 0; --back)
            sum += recentSteps[(newestStep - back + stepsPerShortTerm) % stepsPerShortTerm];

        return sum;
    };

    // Each channel at weight 1 (a mono file is one channel), as BS.1770 weighs left and right.
    if (stepsEnded >= (std::uint64_t) stepsPerBlock)
        gatedBlocks.add (sumOfLast (stepsPerBlock) / (double) (stepsPerBlock * framesPerStep));

    // Before 3 s the ring still holds the silence it started with.
    const double shortTermEnergy = sumOfLast (stepsPerShortTerm) / (double) (stepsPerShortTerm * framesPerStep);
    shortTermCurve.push_back (shortTermEnergy > 0.0 ? (float) GatedBlocks::lufsOf (shortTermEnergy)
                                                    : -std::numeric_limits<float>::infinity());

    if (stepsEnded >= (std::uint64_t) stepsPerShortTerm)
        range.add (shortTermEnergy);
}

LoudnessAnalysis::Measurement LoudnessAnalysis::measure() const
{
    Measurement result {};

    result.integratedLufs = stepsEnded >= (std::uint64_t) stepsPerBlock ? gatedBlocks.getIntegratedLufs()
                                                                        : std::numeric_limits<double>::quiet_NaN();
    result.loudnessRangeLu = range.getRangeLu();

    // The last frames' intervals need the frames after them: silence, as the
    // audio ends.
    TruePeakDetector tail = truePeaks;
    const std::vector<float> silence ((std::size_t) TruePeakDetector::latency);
    const float* silentChannels[TruePeakDetector::maxChannels] = { silence.data(), silence.data() };
    float tailPeaks[TruePeakDetector::latency] = {};
    tail.process (silentChannels, TruePeakDetector::latency, tailPeaks);

    result.truePeakDbtp = toDecibels (std::max (truePeak, *std::max_element (std::begin (tailPeaks), std::end (tailPeaks))));
    result.samplePeakDbfs = toDecibels (samplePeak);
    return result;
}

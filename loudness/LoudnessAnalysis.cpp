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
    return SlidingLoudness::framesPerStepAt (sampleRate);
}

LoudnessAnalysis::LoudnessAnalysis (int channels, double sampleRate)
    : numChannels (std::clamp (channels, 1, KWeighting::maxChannels)),
      loudness (numChannels, sampleRate, true),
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

        loudness.addChannels (finite, count);
        done += count;
    }
}

LoudnessAnalysis::Measurement LoudnessAnalysis::measure() const
{
    Measurement result {};

    result.integratedLufs = loudness.getIntegratedLufs();
    result.loudnessRangeLu = loudness.getLoudnessRangeLu();
    result.maxMomentaryLufs = loudness.getMaxMomentaryLufs();
    result.maxShortTermLufs = loudness.getMaxShortTermLufs();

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

#include "VoiceProcessor.h"

#include "quorvel/SampleLoop.h"

namespace orvanta
{
VoiceProcessor::VoiceProcessor (double rate) noexcept
{
    if (isUsableSampleRate (rate))
        sampleRate = rate;
}

void VoiceProcessor::setModeIndex (int newModeIndex) noexcept
{
    requestedModeIndex = newModeIndex;
    // As the plug-in's parameter listener does.
    schedule.request();
}

void VoiceProcessor::process (float* left, float* right, int numSamples) noexcept
{
    quorvel::runSpanLoop (left, right, numSamples, schedule,
                          [this] { recalculate(); },
                          [this] { seeModeChange(); },
                          [this] (float* l, float* r, int n) { chain.processSpan (l, r, n); });
}

void VoiceProcessor::recalculate() noexcept
{
    chain.recalculate (sampleRate, requestedModeIndex);
}

void VoiceProcessor::seeModeChange() noexcept
{
    // The plug-in's change check: a mode this pair has not seen before is taken
    // up from the next pair.
    if (requestedModeIndex != seenModeIndex)
    {
        seenModeIndex = requestedModeIndex;
        schedule.request();
    }
}
} // namespace orvanta

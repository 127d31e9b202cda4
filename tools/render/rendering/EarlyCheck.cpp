// EarlyCheck: a lossy encoding judged at a checkpoint, and given up there when it would miss.
#include "EarlyCheck.h"

#include <cmath>
#include <limits>

bool EarlyCheck::decide (const LoudnessMeter::Measurement& decoded, double goingInLufs)
{
    decided = true;

    if (LoudnessMeter::Measurement::isMeasured (decoded.integratedLufs) && LoudnessMeter::Measurement::isMeasured (goingInLufs))
    {
        offsetLu = decoded.integratedLufs - goingInLufs;
        truePeakDbtp = decoded.truePeakDbtp;
        abandoned = std::abs (finalEncodedLufs + offsetLu - targetLufs) > tolerance || decoded.truePeakDbtp > ceilingDbtp;
        measured = true;
    }

    abandoned = abandoned || stopAtCheckpoint;
    return abandoned;
}

EarlyCheck::GoingIn::GoingIn (int numChannels, double sampleRate, juce::int64 framesToCheckpoint)
    : checkpoint (framesToCheckpoint), atCheckpoint (std::numeric_limits<double>::quiet_NaN())
{
    if (checkpoint > 0)
        meter = std::make_unique<IntegratedLoudness> (numChannels, sampleRate, false);
}

void EarlyCheck::GoingIn::add (const float* const* channels, int numFrames)
{
    if (meter != nullptr && framesIn < checkpoint)
    {
        const auto part = (int) std::min<juce::int64> (numFrames, checkpoint - framesIn);
        meter->addChannels (channels, (size_t) part);

        if (framesIn + part == checkpoint)
            atCheckpoint = meter->getIntegratedLufs();
    }

    framesIn += numFrames;
}

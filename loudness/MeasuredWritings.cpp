#include "MeasuredWritings.h"

MeasuredWritings::MeasuredWritings (const SpooledAudio& spooled, const TargetRun::Format& formatToUse,
                                    const std::vector<float>& tailReadings, int length)
    : spool (spooled), format (formatToUse), tail (tailReadings), chunkLength (length)
{
}

bool MeasuredWritings::write (int, const TargetRun::Correction& correction, GatedLoudness& meter, double& lowestLimiterGain)
{
    SpoolWriting writing (spool, format, tail, correction, chunkLength);

    for (auto frames = writing.next();; frames = writing.next())
    {
        if (frames.count < 0)
            return false;

        if (frames.count == 0)
            break;

        meter.addChannels (frames.channels, (size_t) frames.count);
    }

    lowestLimiterGain = writing.getLowestLimiterGain();
    return true;
}

#include "SpoolWriting.h"

#include <algorithm>

SpoolWriting::SpoolWriting (const SpooledAudio& spool, const TargetRun::Format& formatToUse,
                            const std::vector<float>& tailReadings, const std::optional<TargetRun::Correction>& correction,
                            int length)
    : format (formatToUse), chunkLength (length), reader (spool.openReader (length)),
      chunk ((size_t) (format.numChannels + 1) * (size_t) length)
{
    for (int channel = 0; channel <= format.numChannels; ++channel)
        channels[channel] = chunk.data() + (size_t) channel * (size_t) chunkLength;

    if (correction)
        level = std::make_unique<LevelCorrection> (format.numChannels, format.sampleRate, correction->gain,
                                                   correction->ceiling, format.length, tailReadings);

    if (format.bitsPerSample != 0)
        rounding = std::make_unique<SampleRounding> (format.numChannels, format.bitsPerSample,
                                                     correction && correction->dither);
}

SpoolWriting::Frames SpoolWriting::next()
{
    while (position < format.length)
    {
        const int numFrames = (int) std::min ((std::int64_t) chunkLength, format.length - position);

        if (reader == nullptr || ! reader->read (channels, numFrames))
            return { {}, -1 };

        position += numFrames;
        const auto span = level != nullptr ? level->process (channels, numFrames, channels[format.numChannels])
                                           : LevelCorrection::Span { 0, numFrames };

        // The limiter's look-ahead holds back a file's first frames.
        if (span.count > 0)
            return handOut (span);
    }

    if (level == nullptr)
        return { {}, 0 };

    return handOut (level->flush (channels, chunkLength));
}

SpoolWriting::Frames SpoolWriting::handOut (LevelCorrection::Span span)
{
    float* from[2] = { channels[0] + span.start, channels[format.numChannels - 1] + span.start };

    if (rounding != nullptr && span.count > 0)
        rounding->round (from, span.count);

    return { { from[0], from[1] }, span.count };
}

#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

/** A writer that keeps nothing: a writing made only to be measured goes
    through the same BlockWriter (rounding, dither) as one kept, so it measures
    exactly what the file would hold, without the cost of encoding and storing
    a file that may be thrown away. */
class DiscardingWriter final : public juce::AudioFormatWriter
{
public:
    DiscardingWriter (double sampleRateToUse, int channels, int bitsPerSampleToUse, bool isFloat)
        : juce::AudioFormatWriter (nullptr, "discarded", sampleRateToUse, (unsigned int) channels,
                                   (unsigned int) bitsPerSampleToUse)
    {
        usesFloatingPointData = isFloat;
    }

    bool write (const int**, int) override { return true; }
};

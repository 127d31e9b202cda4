#pragma once

#include "SpooledAudio.h"

#include <juce_core/juce_core.h>

/** A loudness target's spool on disk (FloatSpool): the chain's output and the
    limiter's readings, read again from the file as often as the target needs. */
class SpoolFile final : public SpooledAudio
{
public:
    /** `numChannels` of audio, the readings after them. */
    SpoolFile (const juce::File& file, int numChannels);

    std::unique_ptr<Reader> openReader (int maxFrames) const override;

    const juce::File& getFile() const noexcept { return file; }

private:
    const juce::File file;
    const int numChannels;
};

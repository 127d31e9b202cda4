#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

/** A file as the framework's WAV and AIFF readers should see it: every chunk
    named in `chunksToHide` (by the offset of its 4-byte name) reads as "JUNK",
    which the readers skip. Used for metadata their parsers are not safe on. */
class ChunkMaskingInputStream final : public juce::InputStream
{
public:
    ChunkMaskingInputStream (std::unique_ptr<juce::InputStream> source, std::vector<juce::int64> chunksToHide);

    juce::int64 getTotalLength() override;
    bool isExhausted() override;
    int read (void* destBuffer, int maxBytesToRead) override;
    juce::int64 getPosition() override;
    bool setPosition (juce::int64 newPosition) override;

private:
    std::unique_ptr<juce::InputStream> source;
    std::vector<juce::int64> hidden;
};

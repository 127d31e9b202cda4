#include "ChunkMaskingInputStream.h"

ChunkMaskingInputStream::ChunkMaskingInputStream (std::unique_ptr<juce::InputStream> sourceStream,
                                                  std::vector<juce::int64> chunksToHide)
    : source (std::move (sourceStream)), hidden (std::move (chunksToHide))
{
}

juce::int64 ChunkMaskingInputStream::getTotalLength() { return source->getTotalLength(); }
bool ChunkMaskingInputStream::isExhausted() { return source->isExhausted(); }
juce::int64 ChunkMaskingInputStream::getPosition() { return source->getPosition(); }
bool ChunkMaskingInputStream::setPosition (juce::int64 newPosition) { return source->setPosition (newPosition); }

int ChunkMaskingInputStream::read (void* destBuffer, int maxBytesToRead)
{
    const auto start = source->getPosition();
    const int got = source->read (destBuffer, maxBytesToRead);
    auto* bytes = static_cast<char*> (destBuffer);

    // Any part of a hidden name that falls in what was read becomes "JUNK".
    for (const auto name : hidden)
        for (int i = 0; i < 4; ++i)
            if (name + i >= start && name + i < start + got)
                bytes[name + i - start] = "JUNK"[i];

    return got;
}

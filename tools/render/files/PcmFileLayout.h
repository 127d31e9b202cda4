#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

/** What the chunks of a WAV or AIFF file declare, checked against the bytes
    really in the file before the framework's reader sees it.

    The framework's readers trust every length they find: a file cut short reads
    as silence, a chunk length beyond the file becomes a huge allocation, and some
    orders of chunks leave their reader with no frame size at all. Walking the
    chunks here first turns all of that into a one-line refusal. */
struct PcmFileLayout
{
    int numChannels = 0;
    int bitsPerSample = 0;
    bool floatingPoint = false;
    double sampleRate = 0.0;
    juce::int64 numFrames = 0;

    /** Where the names of metadata chunks lie that the framework's parsers are
        not safe on (XML, AIFF category tags, broadcast text that is not UTF-8):
        the reader is shown them as "JUNK", so their content is left out. */
    std::vector<juce::int64> chunksToHide;

    /** Walks a RIFF (or RF64) WAVE file from the stream's start. On a refusal
        returns nothing and sets `error` to one line saying why. A layout that is
        sound but holds samples the renderer may not take (32-bit integers,
        64-bit floats) is returned as it is. */
    static std::optional<PcmFileLayout> readWav (juce::InputStream& stream, juce::String& error);

    /** Walks an AIFF or AIFF-C file from the stream's start, the same way. */
    static std::optional<PcmFileLayout> readAiff (juce::InputStream& stream, juce::String& error);
};

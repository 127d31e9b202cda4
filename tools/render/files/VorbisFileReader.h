#pragma once

#include "InOrderFileReader.h"

#include <memory>

/** An Ogg Vorbis reader that notices damage.

    The framework's Ogg reader fills what it cannot decode with silence and takes
    its channel count from the first of possibly several chained streams. This one
    first walks every Ogg page (each must pass its checksum, belong to the one
    stream, follow its predecessor, and the last must end the stream), then
    decodes in order only and fails (with a one-line reason in getError()) on a
    hole in the audio or a stream shorter than it declares. Samples are the
    decoder's 32-bit floats. */
class VorbisFileReader final : public InOrderFileReader
{
public:
    /** Takes ownership of the stream; check getError() before use. */
    explicit VorbisFileReader (juce::InputStream* source);
    ~VorbisFileReader() override;

    /** After the last sample has been read: checks that no audio follows. */
    bool finish() override;

private:
    int decodeNext (int* const* destSamples, int numDestChannels, int startOffset, int numSamples) override;

    struct Session;
    std::unique_ptr<Session> session;

    JUCE_DECLARE_NON_COPYABLE (VorbisFileReader)
};

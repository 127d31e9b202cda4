#pragma once

#include "InOrderFileReader.h"

#include <memory>

/** A FLAC reader that notices damage.

    The framework's FLAC reader ignores the decoder's error reports and fills what
    it could not decode with silence. This one decodes in order only, from the
    first sample to the last, and fails (with a one-line reason in getError()) on
    any decoder error, on a frame that changes the stream's format, on a sample
    outside its bit depth and on a stream shorter than its header declares;
    finish() then checks that nothing follows and that the audio matches the MD5
    checksum stored in the file. Samples come out left-aligned in 32 bits, as the
    framework's readers give them. */
class FlacFileReader final : public InOrderFileReader
{
public:
    /** Takes ownership of the stream; check getError() before use. */
    explicit FlacFileReader (juce::InputStream* source);
    ~FlacFileReader() override;

    /** After the last sample has been read: nothing may follow, and the audio
        must match its MD5 checksum. */
    bool finish() override;

private:
    int decodeNext (int* const* destSamples, int numDestChannels, int startOffset, int numSamples) override;

    struct Session;
    std::unique_ptr<Session> session;

    JUCE_DECLARE_NON_COPYABLE (FlacFileReader)
};

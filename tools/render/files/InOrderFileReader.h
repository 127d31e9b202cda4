// InOrderFileReader: what the damage-noticing FLAC and Ogg Vorbis readers share: reading in order only, to the declared end.
#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

/** A reader that decodes from the first sample to the last and fails, with a
    one-line reason in getError(), on damage, on reading out of order and on
    a stream that ends before the length it declares. A subclass decodes
    (decodeNext) and checks what follows the last sample (finish). */
class InOrderFileReader : public juce::AudioFormatReader
{
public:
    /** Empty while the stream is sound. */
    const juce::String& getError() const noexcept { return error; }

    bool readSamples (int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) final;

    /** After the last sample has been read: checks what follows it. */
    virtual bool finish() = 0;

protected:
    /** `declaredBy` ends the message for a stream cut short: "its header
        declares", "it declares". */
    InOrderFileReader (juce::InputStream* source, const juce::String& format, const juce::String& declaredBy);

    /** The next numSamples (fewer only where the stream ends) into the
        destination's channels from startOffset; -1 after fail() on damage. */
    virtual int decodeNext (int* const* destSamples, int numDestChannels, int startOffset, int numSamples) = 0;

    /** Keeps the first failure; returns false. */
    bool fail (const juce::String& message);

    /** Samples handed out so far. */
    juce::int64 getDelivered() const noexcept { return delivered; }

private:
    const juce::String declaredBy;
    juce::String error;
    juce::int64 delivered = 0;
};

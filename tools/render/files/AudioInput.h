#pragma once

#include "CompressedMetadata.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

/** The renderer's read path: opens an audio file, checks that it is whole and
    that its samples can pass through the processor's 32-bit float and come back
    exactly, then hands the samples out in order.

    Read: WAV (8, 16, 24-bit integer, 32-bit float), AIFF and AIFF-C (8, 16,
    24-bit integer, 32-bit float), FLAC (4 to 24 bits), Ogg Vorbis (decoded to
    32-bit float), and through FFmpeg's decoders MP3, AAC and ALAC in MP4, Opus
    in Ogg, Opus and Vorbis in WebM (decoded to 32-bit float; the first audio
    stream of a file that also holds video). The container is told by the
    file's first bytes, never by its name. Every refusal and every damage found is one line, phrased to follow
    "cannot read FILE: ". */
class AudioInput final
{
public:
    enum class Container
    {
        wav,
        aiff,
        flac,
        oggVorbis,
        compressed // decoded by CompressedDecoder
    };

    /** Opens and checks `file`; on a refusal returns nothing and sets `error`. */
    static std::unique_ptr<AudioInput> open (const juce::File& file, juce::String& error);

    ~AudioInput();

    Container getContainer() const noexcept { return container; }
    double getSampleRate() const noexcept { return reader->sampleRate; }
    int getNumChannels() const noexcept { return (int) reader->numChannels; }
    int getBitsPerSample() const noexcept { return (int) reader->bitsPerSample; }
    bool isFloatingPoint() const noexcept { return reader->usesFloatingPointData; }
    juce::int64 getLengthInSamples() const noexcept { return reader->lengthInSamples; }
    const juce::StringPairArray& getMetadata() const noexcept { return reader->metadataValues; }

    /** A compressed file's tags, chapters and cover art; nullptr for the others. */
    const CompressedMetadata* getCompressedMetadata() const noexcept;

    /** The codec as a user knows it: "PCM", "FLAC", "Vorbis", "MP3", "AAC", ... */
    juce::String getCodecName() const;

    /** Reads the next numSamples (no more than are left) into the buffer's first
        samples, as 32-bit floats. False when the file turns out to be damaged. */
    bool read (juce::AudioBuffer<float>& buffer, int numSamples);

    /** After the last sample: false if anything follows that should not, or a
        checksum in the file does not match the audio read. */
    bool finish();

    /** Why read() or finish() failed. */
    const juce::String& getError() const noexcept { return error; }

private:
    AudioInput (Container, std::unique_ptr<juce::AudioFormatReader>);

    const Container container;
    std::unique_ptr<juce::AudioFormatReader> reader;
    juce::int64 position = 0;
    juce::String error;
};

#pragma once

#include "AudioInput.h"
#include "CompressedFileWriter.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <optional>

/** The file format and sample format of the renderer's output.

    The format is named by the output file's extension: .wav (or .bwf), .aiff (or
    .aif), .flac; and for publishing, lossy: .mp3, .m4a (AAC-LC) and .opus (Opus
    in Ogg), which take the processor's float samples at a bit rate
    (CompressedEncoder). Ogg Vorbis output is refused. The samples keep the input's format where
    the output format holds it; integer samples go into the smallest depth the
    format has that is at least as wide (8-bit into FLAC becomes 16-bit), with
    every value unchanged; float samples (32-bit float and decoded Ogg Vorbis)
    need .wav. */
struct OutputFormat
{
    std::unique_ptr<juce::AudioFormat> format; // lossless outputs
    int bitsPerSample = 0;
    bool floatingPoint = false;

    std::optional<CompressedEncoder::Codec> codec; // lossy outputs
    int bitrateKbps = 0;
    int encodedSampleRate = 0;

    bool isLossy() const noexcept { return codec.has_value(); }

    /** Whether an extension (".mp3", any case) names a lossy output. */
    static bool isLossyExtension (const juce::String& fileExtension);

    /** On a refusal returns nothing and sets `error` to one line, phrased to
        follow "cannot write FILE: ". `bitrateKbps` is for lossy outputs, 0 for
        the codec's default. */
    static std::optional<OutputFormat> choose (const juce::String& fileExtension, const AudioInput& input, int bitrateKbps,
                                               juce::String& error);

    /** A lossy output's encoder settings for this input: its rate and
        channels, the bit rate, and the metadata to write. */
    CompressedEncoder::Settings encoderSettings (const AudioInput& input, const CompressedMetadata& metadata) const;

    /** A lossy output's length in frames for an input of inputFrames: the
        same, or as many at the rate the codec runs at. */
    juce::int64 encodedLength (const AudioInput& input) const;

    /** "MP3 128 kbit/s", "FLAC 24-bit", ... for reports. */
    juce::String describe() const;

    /** A writer of this format for the input's rate, channels and metadata, which
        takes the stream over; nothing (and the stream deleted) if none can be made. */
    std::unique_ptr<juce::AudioFormatWriter> createWriter (std::unique_ptr<juce::OutputStream> stream,
                                                           const AudioInput& input) const;
};

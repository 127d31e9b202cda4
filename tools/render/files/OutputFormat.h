#pragma once

#include "AudioInput.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <optional>

/** The file format and sample format of the renderer's output.

    The format is named by the output file's extension: .wav (or .bwf), .aiff (or
    .aif), .flac. Ogg Vorbis output is refused: it is lossy and could never give
    back what the processor produced. The samples keep the input's format where
    the output format holds it; integer samples go into the smallest depth the
    format has that is at least as wide (8-bit into FLAC becomes 16-bit), with
    every value unchanged; float samples (32-bit float and decoded Ogg Vorbis)
    need .wav. */
struct OutputFormat
{
    std::unique_ptr<juce::AudioFormat> format;
    int bitsPerSample = 0;
    bool floatingPoint = false;

    /** On a refusal returns nothing and sets `error` to one line, phrased to
        follow "cannot write FILE: ". */
    static std::optional<OutputFormat> choose (const juce::String& fileExtension, const AudioInput& input, juce::String& error);

    /** A writer of this format for the input's rate, channels and metadata, which
        takes the stream over; nothing (and the stream deleted) if none can be made. */
    std::unique_ptr<juce::AudioFormatWriter> createWriter (std::unique_ptr<juce::OutputStream> stream,
                                                           const AudioInput& input) const;
};

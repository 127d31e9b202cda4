#pragma once

#include "CompressedDecoder.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

/** The renderer's reader for compressed files (see CompressedDecoder): the
    whole file is decoded once when it is opened, so that its exact length is
    known and damage anywhere in it is refused before anything is written, and
    then again, in order, as it is read. Samples are 32-bit floats. */
class CompressedFileReader final : public juce::AudioFormatReader
{
public:
    /** Nothing, and `error` set to one line, when the file is refused. */
    static std::unique_ptr<CompressedFileReader> open (const juce::File& file, juce::String& error);

    const CompressedDecoder& getDecoder() const noexcept { return *decoder; }

    /** Empty while the file reads as it did when it was opened. */
    const juce::String& getError() const noexcept { return error; }

    /** After the last sample: false if the file now decodes to more. */
    bool finish();

    bool readSamples (int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override;

private:
    explicit CompressedFileReader (std::unique_ptr<CompressedDecoder>, juce::int64 length);

    std::unique_ptr<CompressedDecoder> decoder;
    juce::int64 position = 0;
    juce::String error;
};

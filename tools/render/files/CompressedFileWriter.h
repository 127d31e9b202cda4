#pragma once

#include "CompressedEncoder.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

/** A framework writer around CompressedEncoder, so the renderer's writing
    (BlockWriter, the pipeline) feeds a compressed file as it feeds any other.
    It takes 32-bit float samples. finish() completes the file and says
    whether that worked; the destructor only closes it. */
class CompressedFileWriter final : public juce::AudioFormatWriter
{
public:
    /** Nothing, and `error` set to one line, when the file cannot be started. */
    static std::unique_ptr<CompressedFileWriter> create (const juce::File& file, const CompressedEncoder::Settings& settings,
                                                         juce::String& error);

    bool write (const int** samplesToWrite, int numSamples) override;

    /** Drains the encoder and completes the file; false with getError() set
        when that failed. */
    bool finish();

    juce::String getError() const { return encoder->getError(); }

    const CompressedEncoder::WrittenPackets& getWrittenPackets() const noexcept { return encoder->getWrittenPackets(); }

private:
    CompressedFileWriter (std::unique_ptr<CompressedEncoder>, const CompressedEncoder::Settings&);

    std::unique_ptr<CompressedEncoder> encoder;
};

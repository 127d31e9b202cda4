/*
 * Adapts CompressedEncoder to the framework's writer interface. create starts the encoder first
 * and builds the writer only when that worked. The base class gets no output stream, because the
 * encoder writes the file itself. write hands the float samples on unchanged, and finish forwards
 * to the encoder.
 */
#include "CompressedFileWriter.h"

#include <vector>

CompressedFileWriter::CompressedFileWriter (std::unique_ptr<CompressedEncoder> e, const CompressedEncoder::Settings& settings)
    : juce::AudioFormatWriter (nullptr, CompressedEncoder::codecName (settings.codec), (double) settings.sampleRate,
                               (unsigned int) settings.numChannels, 32),
      encoder (std::move (e))
{
    usesFloatingPointData = true;
}

std::unique_ptr<CompressedFileWriter> CompressedFileWriter::create (const juce::File& file,
                                                                    const CompressedEncoder::Settings& settings,
                                                                    juce::String& error)
{
    std::string problem;
    auto encoder = CompressedEncoder::create (file.getFullPathName().toStdString(), settings, problem);

    if (encoder == nullptr)
    {
        error = problem;
        return {};
    }

    return std::unique_ptr<CompressedFileWriter> (new CompressedFileWriter (std::move (encoder), settings));
}

bool CompressedFileWriter::write (const int** samplesToWrite, int numSamples)
{
    // A float writer's "int" channels carry the float samples' bits.
    const auto channels = (int) numChannels;
    // One pointer for each of the writer's channels, so samplesToWrite must hold at least
    // numChannels entries.
    std::vector<const float*> pointers ((size_t) channels);

    for (int c = 0; c < channels; ++c)
        pointers[(size_t) c] = reinterpret_cast<const float*> (samplesToWrite[c]);

    // On false, getError() holds the encoder's reason.
    return encoder->write (pointers.data(), numSamples);
}

bool CompressedFileWriter::finish() { return encoder->finish(); }

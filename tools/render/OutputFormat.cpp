/*
 * Chooses the writer for an output file from its extension and from the input, in three steps: the
 * format, then whether the input's sample rate fits it, then the sample depth. Float input goes
 * only to WAV, at 32 bits. Integer input takes the smallest depth the format offers that is at
 * least the input's and at most 24. Each refusal returns nothing and leaves a one-line message in
 * `error` that names the format. createWriter then makes a writer with the chosen depth and the
 * input's rate, channel count and metadata.
 */
#include "OutputFormat.h"

#include <FLAC/format.h>

#include <limits>

std::optional<OutputFormat> OutputFormat::choose (const juce::String& fileExtension, const AudioInput& input,
                                                  juce::String& error)
{
    // Extensions are compared in lower case, so ".WAV" and ".Flac" are accepted.
    const auto extension = fileExtension.toLowerCase();
    OutputFormat output;

    if (extension == ".wav" || extension == ".bwf")
        output.format = std::make_unique<juce::WavAudioFormat>();
    else if (extension == ".aiff" || extension == ".aif")
        output.format = std::make_unique<juce::AiffAudioFormat>();
    else if (extension == ".flac")
        output.format = std::make_unique<juce::FlacAudioFormat>();

    if (output.format == nullptr)
    {
        // Ogg extensions get their own message because the renderer reads them but this function
        // never writes them.
        error = extension == ".ogg" || extension == ".oga"
                    ? "Ogg Vorbis output is lossy and could not hold the result exactly: use a .wav, .aiff or .flac file name"
                    : "use a .wav, .aiff or .flac file name";
        return std::nullopt;
    }

    const auto depths = output.format->getPossibleBitDepths();
    // Only the first word of the format's name is used, in the messages below.
    const auto name = output.format->getFormatName().upToFirstOccurrenceOf (" ", false, false);

    // The FLAC writer's encoder keeps to the streamable subset: below 65536 Hz,
    // or tens of hertz up to 655350 Hz. AIFF files are read back only below
    // 2^30 Hz, so none is written from there.
    const auto rate = input.getSampleRate();
    // FLAC defers to libFLAC's subset test, and AIFF to the 2^30 bound. Every other format, which
    // here means WAV, is only bounded by what an int holds.
    const bool rateFits = extension == ".flac" ? FLAC__format_sample_rate_is_subset ((uint32_t) rate) != 0
                        : extension == ".aiff" || extension == ".aif" ? rate < (double) (1 << 30)
                                                                      : rate <= (double) std::numeric_limits<int>::max();

    if (! rateFits)
    {
        error = name + " cannot hold a sample rate of " + juce::String ((juce::int64) input.getSampleRate()) + " Hz (use .wav)";
        return std::nullopt;
    }
    // The output's sample kind always follows the input's; a float input is never turned into
    // integers.
    output.floatingPoint = input.isFloatingPoint();

    if (output.floatingPoint)
    {
        // Only the WAV writer writes 32-bit samples, and it writes them as float.
        if (! (extension == ".wav" || extension == ".bwf"))
        {
            error = input.getContainer() == AudioInput::Container::oggVorbis
                        ? "Ogg Vorbis decodes to 32-bit float samples, which " + name + " cannot hold (use .wav)"
                        : name + " cannot hold the input's 32-bit float samples (use .wav)";
            return std::nullopt;
        }

        output.bitsPerSample = 32;
        return output;
    }

    // A 32-bit WAV is float, so integers stop at 24 bits.
    for (const int depth : depths)
        if (depth >= input.getBitsPerSample() && depth <= 24
            && (output.bitsPerSample == 0 || depth < output.bitsPerSample))
            output.bitsPerSample = depth;

    // For example, a 20-bit input in a format offering 16, 24 and 32 bits gets 24. An integer
    // input above 24 bits finds no depth at all and ends here.
    if (output.bitsPerSample == 0)
    {
        error = name + " cannot hold the input's " + juce::String (input.getBitsPerSample()) + "-bit samples (use .wav)";
        return std::nullopt;
    }

    return output;
}

std::unique_ptr<juce::AudioFormatWriter> OutputFormat::createWriter (std::unique_ptr<juce::OutputStream> stream,
                                                                     const AudioInput& input) const
{
    std::unique_ptr<juce::AudioFormatWriter> writer (format->createWriterFor (stream.get(), input.getSampleRate(),
                                                                              (unsigned int) input.getNumChannels(),
                                                                              bitsPerSample, input.getMetadata(), 0));

    // If no writer is made, `stream` still owns the stream, which is destroyed when the function
    // returns.
    if (writer != nullptr)
        stream.release(); // the writer owns it now

    return writer;
}

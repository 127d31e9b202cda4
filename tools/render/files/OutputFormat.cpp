#include "OutputFormat.h"

#include "AudioWriterFactory.h"

#include <FLAC/format.h>

#include <limits>

std::optional<OutputFormat> OutputFormat::choose (const juce::String& fileExtension, const AudioInput& input,
                                                  juce::String& error)
{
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
        error = extension == ".ogg" || extension == ".oga"
                    ? "Ogg Vorbis output is lossy and could not hold the result exactly: use a .wav, .aiff or .flac file name"
                    : "use a .wav, .aiff or .flac file name";
        return std::nullopt;
    }

    const auto depths = output.format->getPossibleBitDepths();
    const auto name = output.format->getFormatName().upToFirstOccurrenceOf (" ", false, false);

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
    }
    else
    {
        // A 32-bit WAV is float, so integers stop at 24 bits.
        for (const int depth : depths)
            if (depth >= input.getBitsPerSample() && depth <= 24
                && (output.bitsPerSample == 0 || depth < output.bitsPerSample))
                output.bitsPerSample = depth;

        if (output.bitsPerSample == 0)
        {
            error = name + " cannot hold the input's " + juce::String (input.getBitsPerSample()) + "-bit samples (use .wav)";
            return std::nullopt;
        }
    }

    // The FLAC writer's encoder keeps to the streamable subset: below 65536 Hz,
    // or tens of hertz up to 655350 Hz. AIFF files are read back only below
    // 2^30 Hz. A WAV header holds the bytes per second as a 32-bit number.
    const auto rate = input.getSampleRate();
    const auto bytesPerSecond = rate * input.getNumChannels() * (output.bitsPerSample / 8);
    bool rateFits = bytesPerSecond <= (double) std::numeric_limits<int>::max();

    if (extension == ".flac")
        rateFits = FLAC__format_sample_rate_is_subset ((uint32_t) rate) != 0;
    else if (extension == ".aiff" || extension == ".aif")
        rateFits = rate < (double) (1 << 30);

    if (! rateFits)
    {
        const bool wav = extension == ".wav" || extension == ".bwf";
        error = name + " cannot hold a sample rate of " + juce::String ((juce::int64) rate) + " Hz"
                + (wav ? " with " + juce::String (input.getNumChannels()) + " channels of "
                             + juce::String (output.bitsPerSample) + "-bit samples"
                       : juce::String (" (use .wav)"));
        return std::nullopt;
    }

    return output;
}

std::unique_ptr<juce::AudioFormatWriter> OutputFormat::createWriter (std::unique_ptr<juce::OutputStream> stream,
                                                                     const AudioInput& input) const
{
    return createAudioWriter (*format, std::move (stream), input.getSampleRate(), input.getNumChannels(), bitsPerSample,
                              input.getMetadata());
}

#include "OutputFormat.h"

#include "AudioWriterFactory.h"

#include <FLAC/format.h>

#include <limits>

namespace
{
std::optional<CompressedEncoder::Codec> lossyCodecFor (const juce::String& extension)
{
    if (extension == ".mp3")
        return CompressedEncoder::Codec::mp3;

    if (extension == ".m4a" || extension == ".mp4")
        return CompressedEncoder::Codec::aac;

    if (extension == ".opus")
        return CompressedEncoder::Codec::opus;

    return std::nullopt;
}
} // namespace

bool OutputFormat::isLossyExtension (const juce::String& fileExtension)
{
    return lossyCodecFor (fileExtension.toLowerCase()).has_value();
}

std::optional<OutputFormat> OutputFormat::choose (const juce::String& fileExtension, const AudioInput& input,
                                                  int bitrateKbps, juce::String& error)
{
    const auto extension = fileExtension.toLowerCase();
    OutputFormat output;

    if (const auto codec = lossyCodecFor (extension))
    {
        const auto lowest = CompressedEncoder::lowestBitrateKbps (*codec);
        const auto highest = CompressedEncoder::highestBitrateKbps (*codec);

        if (bitrateKbps != 0 && (bitrateKbps < lowest || bitrateKbps > highest))
        {
            error = juce::String (CompressedEncoder::codecName (*codec)) + " takes " + juce::String (lowest) + " to "
                    + juce::String (highest) + " kbit/s, not " + juce::String (bitrateKbps);
            return std::nullopt;
        }

        output.codec = codec;
        output.bitrateKbps = bitrateKbps != 0 ? bitrateKbps
                                              : CompressedEncoder::defaultBitrateKbps (*codec, input.getNumChannels());
        output.encodedSampleRate = CompressedEncoder::encodedSampleRate (*codec, (int) input.getSampleRate());
        output.floatingPoint = true;
        output.bitsPerSample = 32;

        if ((double) (int) input.getSampleRate() != input.getSampleRate())
        {
            error = "its sample rate is not a whole number of hertz, which " + juce::String (CompressedEncoder::codecName (*codec))
                    + " cannot take";
            return std::nullopt;
        }

        return output;
    }

    if (bitrateKbps != 0)
    {
        error = "--bitrate is for .mp3, .m4a and .opus outputs: this one is lossless";
        return std::nullopt;
    }

    if (extension == ".wav" || extension == ".bwf")
        output.format = std::make_unique<juce::WavAudioFormat>();
    else if (extension == ".aiff" || extension == ".aif")
        output.format = std::make_unique<juce::AiffAudioFormat>();
    else if (extension == ".flac")
        output.format = std::make_unique<juce::FlacAudioFormat>();

    if (output.format == nullptr)
    {
        error = extension == ".ogg" || extension == ".oga"
                    ? "Ogg Vorbis output is not written (lossy, and not what podcast hosts take): use .opus for Opus in Ogg, .mp3, .m4a, or .wav, .aiff or .flac"
                    : "use a .wav, .aiff, .flac, .mp3, .m4a or .opus file name";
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
                            || input.getContainer() == AudioInput::Container::compressed
                        ? (input.getContainer() == AudioInput::Container::oggVorbis ? juce::String ("Ogg Vorbis") : input.getCodecName())
                              + " decodes to 32-bit float samples, which " + name + " cannot hold (use .wav)"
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
    jassert (format != nullptr);

    return createAudioWriter (*format, std::move (stream), input.getSampleRate(), input.getNumChannels(), bitsPerSample,
                              input.getMetadata());
}

CompressedEncoder::Settings OutputFormat::encoderSettings (const AudioInput& input, const CompressedMetadata& metadata) const
{
    CompressedEncoder::Settings settings;
    settings.codec = codec.value_or (CompressedEncoder::Codec::mp3);
    settings.sampleRate = (int) input.getSampleRate();
    settings.numChannels = input.getNumChannels();
    settings.bitrateKbps = bitrateKbps;
    settings.lengthSeconds = (double) input.getLengthInSamples() / input.getSampleRate();
    settings.metadata = metadata;
    return settings;
}

juce::int64 OutputFormat::encodedLength (const AudioInput& input) const
{
    if (! isLossy())
        return input.getLengthInSamples();

    return CompressedEncoder::encodedLength (input.getLengthInSamples(), (int) input.getSampleRate(), encodedSampleRate);
}

juce::String OutputFormat::describe() const
{
    if (isLossy())
        return juce::String (CompressedEncoder::codecName (*codec)) + " " + juce::String (bitrateKbps) + " kbit/s";

    const auto name = format != nullptr ? format->getFormatName().upToFirstOccurrenceOf (" ", false, false) : juce::String();
    return name + " " + juce::String (bitsPerSample) + "-bit" + (floatingPoint ? " float" : "");
}

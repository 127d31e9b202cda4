#include "AudioInput.h"

#include "ChunkMaskingInputStream.h"
#include "CompressedFileReader.h"
#include "FlacFileReader.h"
#include "PcmFileLayout.h"
#include "VorbisFileReader.h"

#include <cstring>
#include <filesystem>
#include <optional>

namespace
{
using Container = AudioInput::Container;

constexpr int pcmReadBufferBytes = 1 << 18;

bool startsWith (const juce::uint8* bytes, int numBytes, int offset, const char* id)
{
    return numBytes >= offset + 4 && std::memcmp (bytes + offset, id, 4) == 0;
}

/** Tells the container from the file's first bytes. */
std::optional<Container> sniff (juce::InputStream& stream)
{
    juce::uint8 head[64] = {};
    const int got = stream.read (head, (int) sizeof (head));

    if ((startsWith (head, got, 0, "RIFF") || startsWith (head, got, 0, "RF64")) && startsWith (head, got, 8, "WAVE"))
        return Container::wav;

    if (startsWith (head, got, 0, "FORM") && (startsWith (head, got, 8, "AIFF") || startsWith (head, got, 8, "AIFC")))
        return Container::aiff;

    if (startsWith (head, got, 0, "fLaC"))
        return Container::flac;

    // Ogg Vorbis keeps its own reader; any other Ogg stream (Opus) is decoded
    // by FFmpeg. The first page holds the first packet alone: its identifier
    // follows the page's 27 header bytes and its segment table.
    if (startsWith (head, got, 0, "OggS"))
    {
        const int packet = 27 + (got > 26 ? head[26] : 0);
        const bool vorbis = got >= packet + 7 && std::memcmp (head + packet, "\x01vorbis", 7) == 0;
        return vorbis ? Container::oggVorbis : Container::compressed;
    }

    // FLAC may follow an ID3v2 tag: ten header bytes, a size in four 7-bit
    // bytes, and a ten-byte footer when flag 0x10 is set.
    if (got >= 10 && std::memcmp (head, "ID3", 3) == 0 && (head[6] | head[7] | head[8] | head[9]) < 0x80)
    {
        const auto size = ((juce::int64) head[6] << 21) | (head[7] << 14) | (head[8] << 7) | head[9];
        const auto afterTag = 10 + size + ((head[5] & 0x10) != 0 ? 10 : 0);
        juce::uint8 marker[4] = {};

        if (stream.setPosition (afterTag) && stream.read (marker, 4) == 4 && startsWith (marker, 4, 0, "fLaC"))
            return Container::flac;
    }

    // Everything else may be compressed audio (MP3, MP4, WebM): FFmpeg's probe tells.
    return Container::compressed;
}

/** The processor works in 32-bit float: integers of up to 24 bits and 32-bit
    floats pass through it and come back exactly, nothing wider does. */
juce::String checkSampleFormat (int bitsPerSample, bool floatingPoint)
{
    if (floatingPoint)
    {
        if (bitsPerSample == 32)
            return {};

        return "its " + juce::String (bitsPerSample)
               + "-bit float samples would not come back exactly from the processor, which works in 32-bit float:"
                 " convert it to 32-bit float first";
    }

    if (bitsPerSample <= 24)
        return {};

    return "its " + juce::String (bitsPerSample)
           + "-bit integer samples would not come back exactly from the processor, which works in 32-bit float:"
             " convert it to 24-bit or to 32-bit float first";
}

std::unique_ptr<juce::AudioFormatReader> openPcm (Container container, std::unique_ptr<juce::InputStream> file,
                                                  juce::String& error)
{
    // The framework's readers ask for a few kilobytes at a time: through a buffer
    // an hour's file takes some hundreds of reads instead of hundreds of thousands.
    auto stream = std::make_unique<juce::BufferedInputStream> (file.release(), pcmReadBufferBytes, true);
    const auto layout = container == Container::wav ? PcmFileLayout::readWav (*stream, error)
                                                    : PcmFileLayout::readAiff (*stream, error);

    if (! layout)
        return {};

    error = checkSampleFormat (layout->bitsPerSample, layout->floatingPoint);

    if (error.isNotEmpty() || ! stream->setPosition (0))
        return {};

    auto masked = std::make_unique<ChunkMaskingInputStream> (std::move (stream), layout->chunksToHide);
    std::unique_ptr<juce::AudioFormatReader> reader (
        container == Container::wav ? juce::WavAudioFormat().createReaderFor (masked.release(), true)
                                    : juce::AiffAudioFormat().createReaderFor (masked.release(), true));

    // The framework's reader parses the header again; it must see what was checked.
    if (reader == nullptr || (int) reader->numChannels != layout->numChannels
        || (int) reader->bitsPerSample != layout->bitsPerSample || reader->usesFloatingPointData != layout->floatingPoint
        || reader->lengthInSamples != layout->numFrames || reader->sampleRate != layout->sampleRate)
    {
        error = "it is damaged: its header does not read the same way twice";
        return {};
    }

    return reader;
}
} // namespace

AudioInput::AudioInput (Container kind, std::unique_ptr<juce::AudioFormatReader> source)
    : container (kind), reader (std::move (source))
{
}

AudioInput::~AudioInput() = default;

std::unique_ptr<AudioInput> AudioInput::open (const juce::File& file, juce::String& error)
{
    if (file.isDirectory())
    {
        error = "it is a folder";
        return {};
    }

    if (! file.existsAsFile())
    {
        error = "no such file";
        return {};
    }

    // A pipe or a device would block or never end.
    std::error_code ignored;

    if (! std::filesystem::is_regular_file (file.getFullPathName().toStdString(), ignored))
    {
        error = "it is not a regular file";
        return {};
    }

    auto stream = std::make_unique<juce::FileInputStream> (file);

    if (stream->failedToOpen())
    {
        error = "it cannot be opened (" + stream->getStatus().getErrorMessage().toLowerCase() + ")";
        return {};
    }

    const auto container = sniff (*stream);

    if (! container || ! stream->setPosition (0))
    {
        error = "it cannot be read from its start";
        return {};
    }

    std::unique_ptr<juce::AudioFormatReader> reader;

    if (*container == Container::wav || *container == Container::aiff)
    {
        reader = openPcm (*container, std::move (stream), error);
    }
    else if (*container == Container::flac)
    {
        auto flac = std::make_unique<FlacFileReader> (stream.release());
        error = flac->getError().isNotEmpty() ? flac->getError()
                                              : checkSampleFormat ((int) flac->bitsPerSample, false);
        reader = std::move (flac);
    }
    else if (*container == Container::oggVorbis)
    {
        auto vorbis = std::make_unique<VorbisFileReader> (stream.release());
        error = vorbis->getError();
        reader = std::move (vorbis);
    }
    else
    {
        stream.reset();
        reader = CompressedFileReader::open (file, error);
    }

    if (reader == nullptr || error.isNotEmpty())
        return {};

    return std::unique_ptr<AudioInput> (new AudioInput (*container, std::move (reader)));
}

bool AudioInput::read (juce::AudioBuffer<float>& buffer, int numSamples)
{
    if (error.isNotEmpty())
        return false;

    if (numSamples < 0 || numSamples > getLengthInSamples() - position || buffer.getNumSamples() < numSamples
        || buffer.getNumChannels() < getNumChannels())
    {
        jassertfalse;
        error = "it was read past its end";
        return false;
    }

    if (numSamples == 0)
        return true;

    if (! reader->read (&buffer, 0, numSamples, position, true, true))
    {
        if (auto* inOrder = dynamic_cast<InOrderFileReader*> (reader.get()))
            error = inOrder->getError();
        else if (auto* compressed = dynamic_cast<CompressedFileReader*> (reader.get()))
            error = compressed->getError();

        if (error.isEmpty())
            error = "it could not be read";

        return false;
    }

    position += numSamples;
    return true;
}

bool AudioInput::finish()
{
    if (error.isNotEmpty())
        return false;

    if (position != getLengthInSamples())
    {
        error = "it was not read to its end";
        return false;
    }

    if (auto* inOrder = dynamic_cast<InOrderFileReader*> (reader.get()); inOrder != nullptr && ! inOrder->finish())
        error = inOrder->getError();
    else if (auto* compressed = dynamic_cast<CompressedFileReader*> (reader.get()); compressed != nullptr && ! compressed->finish())
        error = compressed->getError();

    return error.isEmpty();
}

const CompressedMetadata* AudioInput::getCompressedMetadata() const noexcept
{
    if (auto* compressed = dynamic_cast<CompressedFileReader*> (reader.get()))
        return &compressed->getDecoder().getMetadata();

    return nullptr;
}

juce::String AudioInput::getCodecName() const
{
    switch (container)
    {
        case Container::wav:
        case Container::aiff: return isFloatingPoint() ? "PCM float" : "PCM";
        case Container::flac: return "FLAC";
        case Container::oggVorbis: return "Vorbis";
        case Container::compressed: break;
    }

    if (auto* compressed = dynamic_cast<CompressedFileReader*> (reader.get()))
        return compressed->getDecoder().getCodecName();

    return {};
}

#pragma once

#include "CompressedMetadata.h"

#include <cstdint>
#include <memory>
#include <string>

/** Decodes the first audio stream of a compressed file with FFmpeg's libraries:
    MP3; AAC or ALAC in MP4 (.m4a, .mp4, .mov); Opus or Vorbis in Ogg or
    WebM/Matroska. Only these containers and codecs are opened, and only plain
    files (no other protocol, whatever the path says).

    Samples come out as 32-bit float, at the stream's own rate and channel
    count, trimmed the way the file says (encoder delay and padding), so a file
    written gaplessly decodes to its input's length.

    Damage is never concealed: a corrupt frame, a failed checksum, a file cut
    short or a stream that decodes to far less than its container promises ends
    the decoding with one line in getError(). No single allocation may exceed
    a fixed cap (see open), so a hostile header cannot make it allocate without
    bound. */
class CompressedDecoder final
{
public:
    /** More than this much decoded audio is refused: no recording of speech
        comes near it, and a container that never ends stops here. */
    static constexpr double longestSeconds = 24.0 * 3600.0;

    /** Opens `path`; nothing and `error` set (one line, to follow "cannot read
        FILE: ") when it is not a compressed audio file this reads. */
    static std::unique_ptr<CompressedDecoder> open (const std::string& path, std::string& error);

    /** The tags, chapters and cover art of a WAV, AIFF, FLAC or Ogg Vorbis
        file, which are read without FFmpeg: from its header alone, for an
        output that carries them. Empty when it has none, or none that can be
        read. */
    static CompressedMetadata readMetadata (const std::string& path);

    ~CompressedDecoder();

    int getNumChannels() const noexcept;
    double getSampleRate() const noexcept;

    /** "MP3", "AAC", "ALAC", "Opus" or "Vorbis". */
    const std::string& getCodecName() const noexcept { return codecName; }

    /** "MP3", "MP4", "Ogg" or "WebM". */
    const std::string& getContainerName() const noexcept { return containerName; }

    /** Tags, chapters and cover art, as the file has them. */
    const CompressedMetadata& getMetadata() const noexcept { return metadata; }

    /** Decodes up to maxFrames frames of each channel into `channels`. Returns
        how many were decoded: 0 at the end, -1 on damage (see getError()). */
    std::int64_t read (float* const* channels, int maxFrames);

    /** Decodes to the end without keeping anything: the number of frames, or
        -1 on damage. */
    std::int64_t countToEnd();

    /** The stream's packets from here to the end, not decoded: how many, and
        an Adler-32 of their bytes one after the other (from 1). False on
        damage (see getError()). */
    bool readPackets (std::int64_t& count, std::uint32_t& checksum);

    const std::string& getError() const noexcept { return error; }

private:
    struct State;
    explicit CompressedDecoder (std::unique_ptr<State>);

    bool decodeMore();

    std::unique_ptr<State> state;
    std::string codecName, containerName, error;
    CompressedMetadata metadata;
};

#pragma once

#include "CompressedMetadata.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

/** Writes a compressed file for publishing with FFmpeg's libraries: MP3
    through LAME (CBR), AAC-LC in an M4A through FFmpeg's own encoder, Opus
    in Ogg through libopus.

    Samples go in as 32-bit float at the input's rate and are resampled by
    libswresample where the codec does not run at that rate (Opus always runs
    at 48 kHz). The file is gapless: the encoder's delay and padding are
    written into it (the LAME/Xing header, the MP4 edit list and the length of
    its last packet, Opus's pre-skip and final granule position), so it
    decodes to the length that went in (at the codec's rate). Tags, chapters
    and a cover picture go in where the format holds them: all of them in MP3
    (ID3v2.4, chapters as CHAP frames) and M4A; tags and chapters in Opus. */
class CompressedEncoder final
{
public:
    enum class Codec
    {
        mp3,
        aac,
        opus
    };

    struct Settings
    {
        Codec codec = Codec::mp3;
        int sampleRate = 48000; // of the samples that go in
        int numChannels = 2;
        int bitrateKbps = 0;    // 0: the podcast default for the codec and channel count
        double lengthSeconds = 0.0; // where the last chapter ends
        CompressedMetadata metadata;

        /** When set, every packet written is also decoded here, as a player
            decodes the file (the encoder's delay and padding cut off), and
            the samples handed to this, in order: the delivered audio, known
            while it is encoded. */
        std::function<void (const float* const* channels, int numFrames)> onDecoded;

        /** Decodes on a thread of its own (onDecoded is called there) rather
            than on the writing thread. */
        bool decodeOnOwnThread = false;
    };

    /** What publishers expect: MP3 and AAC 128 kbit/s stereo, 64 mono; Opus 96 and 48. */
    static int defaultBitrateKbps (Codec, int numChannels) noexcept;

    /** The lowest and highest bit rate offered for a codec, in kbit/s. */
    static int lowestBitrateKbps (Codec) noexcept;
    static int highestBitrateKbps (Codec) noexcept;

    /** The rate the codec runs at for an input at `sampleRate`: the same where
        the codec has it, else the nearest rate it has at or above (or its
        highest). */
    static int encodedSampleRate (Codec, int sampleRate) noexcept;

    /** How many frames at `encodedRate` a file of inputFrames at `inputRate`
        encodes to: the same at the same rate, else scaled and rounded to the
        nearest frame. */
    static std::int64_t encodedLength (std::int64_t inputFrames, int inputRate, int encodedRate) noexcept;

    /** "MP3", "AAC" or "Opus". */
    static const char* codecName (Codec) noexcept;

    /** Creates `path` and starts it; nothing and `error` (one line, to follow
        "cannot write FILE: ") when it cannot. */
    static std::unique_ptr<CompressedEncoder> create (const std::string& path, const Settings&, std::string& error);

    ~CompressedEncoder();

    /** Encodes numFrames of each channel; false (see getError()) on failure. */
    bool write (const float* const* channels, int numFrames);

    /** Drains the resampler and the encoder and completes the file; false on
        failure. Nothing may be written after it. */
    bool finish();

    const std::string& getError() const noexcept { return error; }

    /** The packets written so far and a checksum of their bytes: a file read
        back by its packets alone can be told to hold exactly these. */
    struct WrittenPackets
    {
        std::int64_t count = 0;
        std::uint32_t checksum = 1; // Adler-32 of the packets' bytes, one after the other

        bool operator== (const WrittenPackets& other) const noexcept { return count == other.count && checksum == other.checksum; }
    };

    const WrittenPackets& getWrittenPackets() const noexcept { return writtenPackets; }

private:
    struct State;
    explicit CompressedEncoder (std::unique_ptr<State>);

    /** `numFrames` frames at the input's rate (`input` null: what the resampler
        still holds) through the resampler into the queue. */
    bool resampleIntoQueue (const std::uint8_t** input, int numFrames);
    bool encodeQueued (bool drain);
    bool sendFrame (bool last);
    bool writePackets();

    std::unique_ptr<State> state;
    std::string error;
    WrittenPackets writtenPackets;
};

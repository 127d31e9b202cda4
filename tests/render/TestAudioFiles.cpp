/*
 * Builds audio test files byte by byte in memory. Per-channel sample vectors of fixed integer or
 * float test values are interleaved into raw bytes by integerBytes or floatBytes. wavFile or
 * aiffFile then wrap those bytes with headers whose size fields are computed from the byte counts,
 * and riffChunk or iffChunk make extra chunks to splice in. Every multi-byte field goes through
 * writeBytes, so byte order is chosen per call. FLAC and Ogg Vorbis files are instead encoded
 * straight to disk through libFLAC and the framework's writer.
 */
#include "TestAudioFiles.h"

#include "AudioWriterFactory.h"

#include <FLAC/stream_encoder.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace testfiles
{
namespace
{
void writeBytes (juce::OutputStream& stream, juce::uint64 value, int numBytes, bool bigEndian)
{
    for (int i = 0; i < numBytes; ++i)
    {
        // Byte i takes the bits at shift 8i for little-endian or 8(numBytes-1-i) for big-endian,
        // so 0x1234 in 2 big-endian bytes is written as 0x12 then 0x34; bits above numBytes bytes
        // are dropped.
        const int shift = 8 * (bigEndian ? numBytes - 1 - i : i);
        stream.writeByte ((char) ((value >> shift) & 0xff));
    }
}

// For headers: a MemoryBlock is reallocated on every append, so sample data is
// written to a stream instead.
void appendBytes (juce::MemoryBlock& block, juce::uint64 value, int numBytes, bool bigEndian)
{
    // The true flag makes the stream write after the block's existing bytes instead of over them.
    juce::MemoryOutputStream stream (block, true);
    writeBytes (stream, value, numBytes, bigEndian);
}

void appendId (juce::MemoryBlock& block, const char* id)
{
    block.append (id, 4);
}

// The 80-bit extended float AIFF keeps its sample rate in.
void appendExtended (juce::MemoryBlock& block, int rate)
{
    int exponent = 0;

    // Finds the position of the highest set bit: for 48000, 2^15 ≤ 48000 < 2^16, so exponent ends
    // at 15.
    while ((rate >> (exponent + 1)) != 0)
        ++exponent;

    // The exponent is biased by 16383, giving 16398 for 48000.
    appendBytes (block, (juce::uint64) (16383 + exponent), 2, true);
    // Shifting left by 63 - exponent puts the highest set bit at bit 63, the mantissa's explicit
    // integer bit, with the rate's other bits following it exactly.
    appendBytes (block, (juce::uint64) rate << (63 - exponent), 8, true);
}
} // namespace

std::vector<std::vector<int>> integerSamples (int numChannels, int bits, int numFrames)
{
    // top is the largest value that fits in bits, 32767 for 16. The seed depends only on bits and
    // numChannels, so repeated calls give the same samples.
    const juce::int64 top = (juce::int64 (1) << (bits - 1)) - 1;
    juce::Random random (bits * 977 + numChannels);
    std::vector<std::vector<int>> samples ((size_t) numChannels);

    for (int c = 0; c < numChannels; ++c)
    {
        for (int i = 0; i < numFrames; ++i)
        {
            // Steps away from the ends of the range (a 4-bit range has only 16).
            const auto edge = (juce::int64) (i / 2) % juce::jmin<juce::int64> (32, top + 1);
            juce::int64 value = 0;

            // Frames 0-63 alternate top - edge and the lowest value plus edge, with edge stepping
            // 0,0,1,1,… up to 31 and wrapping sooner for small depths. Frame 64 stays zero. Later
            // frames take a random remainder below top + 1, which may itself be negative, times +1
            // or -1 by the parity of i + c.
            if (i < 64)
                value = (i % 2 == 0) ? top - edge : -top - 1 + edge;
            else if (i > 64)
                value = (random.nextInt64() % (top + 1)) * ((i + c) % 2 == 0 ? 1 : -1);

            samples[(size_t) c].push_back ((int) value);
        }
    }

    return samples;
}

std::vector<std::vector<float>> floatSamples (int numChannels, int numFrames)
{
    // The first 13 frames of each channel are these values in order, fewer if numFrames is
    // smaller; the rest are uniform in ±(c + 1), so channel index 1 reaches ±2.
    const float specials[] = { 1.0f, -1.0f, 3.5f, -17.25f, 20.0f, -20.0f, 1.0e-30f, -0.0f, 0.0f,
                               std::numeric_limits<float>::denorm_min(), -std::numeric_limits<float>::denorm_min(),
                               std::numeric_limits<float>::quiet_NaN(), 0.999999940395f };
    juce::Random random (numChannels);
    std::vector<std::vector<float>> samples ((size_t) numChannels);

    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < numFrames; ++i)
            samples[(size_t) c].push_back (i < (int) std::size (specials) ? specials[i]
                                                                          : (random.nextFloat() * 2.0f - 1.0f) * (float) (c + 1));

    return samples;
}

juce::MemoryBlock integerBytes (const std::vector<std::vector<int>>& samples, int bits, bool bigEndian, bool unsignedEightBit)
{
    juce::MemoryOutputStream stream;

    // Frames are interleaved, with every channel's sample i before any sample i + 1; the first
    // channel's length sets the count, so every channel must be at least that long.
    for (size_t i = 0; i < samples[0].size(); ++i)
    {
        for (const auto& channel : samples)
        {
            // Casting through int64 to uint64 keeps the two's complement bits, and writeBytes
            // keeps the low bits / 8 bytes, so -1 at 24 bits becomes FF FF FF.
            auto value = (juce::uint64) (juce::int64) channel[i];

            // Unsigned 8-bit shifts the range up by 128: -128 becomes 0 and 127 becomes 255.
            if (bits == 8 && unsignedEightBit)
                value += 128;

            writeBytes (stream, value, bits / 8, bigEndian);
        }
    }

    return stream.getMemoryBlock();
}

juce::MemoryBlock floatBytes (const std::vector<std::vector<float>>& samples, int bits, bool bigEndian)
{
    juce::MemoryOutputStream stream;

    for (size_t i = 0; i < samples[0].size(); ++i)
    {
        for (const auto& channel : samples)
        {
            juce::uint64 pattern = 0;

            // Any bits other than 32 writes the value widened to double, which holds every float
            // exactly; either way the raw bit pattern is written in the chosen byte order.
            if (bits == 32)
            {
                juce::uint32 single = 0;
                std::memcpy (&single, &channel[i], 4);
                pattern = single;
            }
            else
            {
                const double wide = channel[i];
                std::memcpy (&pattern, &wide, 8);
            }

            writeBytes (stream, pattern, bits / 8, bigEndian);
        }
    }

    return stream.getMemoryBlock();
}

juce::MemoryBlock riffChunk (const char* id, const juce::MemoryBlock& body)
{
    juce::MemoryBlock chunk;
    appendId (chunk, id);
    // The size field counts only the body, not the pad byte added after an odd body.
    appendBytes (chunk, body.getSize(), 4, false);
    chunk.append (body.getData(), body.getSize());

    if ((body.getSize() & 1) != 0)
        appendBytes (chunk, 0, 1, false);

    return chunk;
}

juce::MemoryBlock wavFile (int formatTag, int bits, int numChannels, int sampleRate, const juce::MemoryBlock& data,
                           const juce::MemoryBlock& extraChunks)
{
    // blockAlign is bytes per frame: 4 for stereo 16-bit, which gives a byte rate of 192000 at
    // 48000 Hz.
    const int blockAlign = numChannels * bits / 8;
    juce::MemoryBlock file;
    appendId (file, "RIFF");
    // Counts everything after this field: 4 for WAVE, 24 for the fmt chunk's header and 16-byte
    // body, the extra chunks, 8 for the data header, then the data and its pad byte.
    appendBytes (file, 4 + 24 + extraChunks.getSize() + 8 + data.getSize() + (data.getSize() & 1), 4, false);
    appendId (file, "WAVE");
    appendId (file, "fmt ");
    appendBytes (file, 16, 4, false);
    appendBytes (file, (juce::uint64) formatTag, 2, false);
    appendBytes (file, (juce::uint64) numChannels, 2, false);
    appendBytes (file, (juce::uint64) sampleRate, 4, false);
    // The field keeps the low 32 bits of a byte rate that may not fit in it.
    appendBytes (file, (juce::uint64) sampleRate * (juce::uint64) blockAlign, 4, false);
    appendBytes (file, (juce::uint64) blockAlign, 2, false);
    appendBytes (file, (juce::uint64) bits, 2, false);
    // extraChunks are copied as they are, so each must already be padded, as riffChunk does.
    file.append (extraChunks.getData(), extraChunks.getSize());
    appendId (file, "data");
    appendBytes (file, data.getSize(), 4, false);
    file.append (data.getData(), data.getSize());

    if ((data.getSize() & 1) != 0)
        appendBytes (file, 0, 1, false);

    return file;
}

void appendInteger (juce::MemoryBlock& block, juce::uint64 value, int numBytes, bool bigEndian)
{
    appendBytes (block, value, numBytes, bigEndian);
}

juce::MemoryBlock iffChunk (const char* id, const juce::MemoryBlock& body)
{
    juce::MemoryBlock chunk;
    appendId (chunk, id);
    appendBytes (chunk, body.getSize(), 4, true);
    chunk.append (body.getData(), body.getSize());

    if ((body.getSize() & 1) != 0)
        appendBytes (chunk, 0, 1, true);

    return chunk;
}

juce::MemoryBlock aiffFile (const char* compression, int bits, int numChannels, int sampleRate, int numFrames,
                            const juce::MemoryBlock& data, const juce::MemoryBlock& extraChunks)
{
    const bool aifc = compression != nullptr;
    juce::MemoryBlock common;
    // COMM's body is 18 bytes (channels, frames, bits, 10-byte rate), or 24 with AIFF-C's
    // compression ID and empty name, so it never needs padding.
    appendBytes (common, (juce::uint64) numChannels, 2, true);
    // numFrames is written as given, not derived from the data's length.
    appendBytes (common, (juce::uint64) numFrames, 4, true);
    appendBytes (common, (juce::uint64) bits, 2, true);
    appendExtended (common, sampleRate);

    if (aifc)
    {
        appendId (common, compression);
        appendBytes (common, 0, 2, true); // an empty name, padded to even length
    }

    juce::MemoryBlock file;
    // SSND's body holds 8 bytes of offset and block size ahead of the samples.
    const auto soundSize = 8 + data.getSize();
    // Counts the form type, the 12-byte FVER chunk for AIFF-C, each chunk's 8-byte header and
    // body, and the SSND pad byte.
    const auto formSize = 4 + (aifc ? 12 : 0) + 8 + common.getSize() + extraChunks.getSize() + 8 + soundSize + (soundSize & 1);
    appendId (file, "FORM");
    appendBytes (file, formSize, 4, true);
    appendId (file, aifc ? "AIFC" : "AIFF");

    if (aifc)
    {
        appendId (file, "FVER");
        appendBytes (file, 4, 4, true);
        appendBytes (file, 0xa2805140, 4, true);
    }

    appendId (file, "COMM");
    appendBytes (file, common.getSize(), 4, true);
    file.append (common.getData(), common.getSize());
    file.append (extraChunks.getData(), extraChunks.getSize());
    appendId (file, "SSND");
    appendBytes (file, soundSize, 4, true);
    appendBytes (file, 0, 8, true); // offset and block size
    file.append (data.getData(), data.getSize());

    if ((soundSize & 1) != 0)
        appendBytes (file, 0, 1, true);

    return file;
}

bool writeFlac (const juce::File& file, const std::vector<std::vector<int>>& samples, int bits, int sampleRate)
{
    auto* encoder = FLAC__stream_encoder_new();
    const auto numChannels = (unsigned) samples.size();
    const auto numFrames = samples[0].size();

    // The && chain stops at the first failing setter, and the encoder is initialised only if every
    // setting was accepted.
    bool ok = FLAC__stream_encoder_set_channels (encoder, numChannels)
              && FLAC__stream_encoder_set_bits_per_sample (encoder, (unsigned) bits)
              && FLAC__stream_encoder_set_sample_rate (encoder, (unsigned) sampleRate)
              && FLAC__stream_encoder_set_compression_level (encoder, 5)
              && FLAC__stream_encoder_set_blocksize (encoder, 1024)
              && FLAC__stream_encoder_set_streamable_subset (encoder, false) // for 4 and 28 bits
              && FLAC__stream_encoder_init_file (encoder, file.getFullPathName().toRawUTF8(), nullptr, nullptr)
                     == FLAC__STREAM_ENCODER_INIT_STATUS_OK;

    std::vector<FLAC__int32> interleaved;

    for (size_t i = 0; i < numFrames; ++i)
        for (const auto& channel : samples)
            interleaved.push_back (channel[i]);

    ok = ok && FLAC__stream_encoder_process_interleaved (encoder, interleaved.data(), (unsigned) numFrames);
    // finish is evaluated before ok so it runs even after a failure, and the encoder is deleted
    // either way; the result is false if any step failed.
    ok = FLAC__stream_encoder_finish (encoder) && ok;
    FLAC__stream_encoder_delete (encoder);
    return ok;
}

bool writeOggVorbis (const juce::File& file, const std::vector<std::vector<float>>& samples, int sampleRate)
{
    juce::OggVorbisAudioFormat ogg;
    file.deleteFile(); // an output stream appends to what is there
    const auto writer = createAudioWriter (ogg, file.createOutputStream(), sampleRate, (int) samples.size(), 32, {}, 4);

    // Without a writer nothing is written and false is returned.
    if (writer == nullptr)
        return false;

    std::vector<const float*> channels;

    for (const auto& channel : samples)
        channels.push_back (channel.data());

    // The buffer is built over the vectors' existing channel pointers; the const_cast only meets
    // its constructor's non-const pointer type.
    juce::AudioBuffer<float> buffer (const_cast<float* const*> (channels.data()), (int) channels.size(),
                                     (int) samples[0].size());
    return writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
}
} // namespace testfiles

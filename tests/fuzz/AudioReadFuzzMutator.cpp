// The audio fuzz target's mutator: libFuzzer's own mutations, then every Ogg
// page checksum and FLAC frame checksum set right again. Without this nearly
// every mutation of an Ogg or FLAC file fails a checksum and stops at the first
// check, and the decoders behind them are never reached. Only the fuzzer links
// this file; the corpus replay runs the target alone.

#include <ogg/ogg.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" std::size_t LLVMFuzzerMutate (std::uint8_t* data, std::size_t size, std::size_t maxSize);
extern "C" std::size_t LLVMFuzzerCustomMutator (std::uint8_t* data, std::size_t size, std::size_t maxSize, unsigned int seed);

namespace
{
void fixOggChecksums (std::uint8_t* data, std::size_t size)
{
    std::size_t position = 0;

    while (position + 27 <= size)
    {
        if (std::memcmp (data + position, "OggS", 4) != 0)
        {
            ++position;
            continue;
        }

        const std::size_t segments = data[position + 26];
        const std::size_t headerSize = 27 + segments;

        if (position + headerSize > size)
            return;

        std::size_t bodySize = 0;

        for (std::size_t i = 0; i < segments; ++i)
            bodySize += data[position + 27 + i];

        if (position + headerSize + bodySize > size)
            return;

        ogg_page page { data + position, (long) headerSize, data + position + headerSize, (long) bodySize };
        ogg_page_checksum_set (&page);
        position += headerSize + bodySize;
    }
}

std::uint8_t crc8 (const std::uint8_t* data, std::size_t size)
{
    std::uint8_t crc = 0;

    for (std::size_t i = 0; i < size; ++i)
    {
        crc ^= data[i];

        for (int bit = 0; bit < 8; ++bit)
            crc = (std::uint8_t) ((crc & 0x80) != 0 ? (crc << 1) ^ 0x07 : crc << 1);
    }

    return crc;
}

std::uint16_t crc16 (const std::uint8_t* data, std::size_t size)
{
    std::uint16_t crc = 0;

    for (std::size_t i = 0; i < size; ++i)
    {
        crc ^= (std::uint16_t) (data[i] << 8);

        for (int bit = 0; bit < 8; ++bit)
            crc = (std::uint16_t) ((crc & 0x8000) != 0 ? (crc << 1) ^ 0x8005 : crc << 1);
    }

    return crc;
}

// A frame starts with 14 sync bits and a header whose reserved codes are
// unused; the same bytes inside a frame's audio are rarely all of that.
bool isFrameSync (const std::uint8_t* data, std::size_t position, std::size_t size)
{
    return position + 4 <= size && data[position] == 0xff && (data[position + 1] & 0xfe) == 0xf8
           && (data[position + 2] >> 4) != 0 && (data[position + 2] & 0x0f) != 0x0f && (data[position + 3] >> 4) <= 10
           && ((data[position + 3] >> 1) & 0x07) != 3 && (data[position + 3] & 0x01) == 0;
}

/** The length of a frame header up to its CRC-8, or 0 if it does not fit. */
std::size_t frameHeaderSize (const std::uint8_t* data, std::size_t position, std::size_t size)
{
    std::size_t length = 4;

    if (position + length >= size)
        return 0;

    // The frame or sample number, coded like UTF-8 in one to seven bytes.
    const std::uint8_t first = data[position + 4];
    int extra = 0;

    for (std::uint8_t mask = 0x80; (first & mask) != 0 && mask != 0; mask >>= 1)
        ++extra;

    length += extra <= 1 ? 1 : (std::size_t) extra;

    const int blockSizeCode = data[position + 2] >> 4;
    const int rateCode = data[position + 2] & 0x0f;
    length += blockSizeCode == 6 ? 1 : blockSizeCode == 7 ? 2 : 0;
    length += rateCode == 12 ? 1 : (rateCode == 13 || rateCode == 14) ? 2 : 0;

    return position + length < size ? length : 0;
}

void fixFlacChecksums (std::uint8_t* data, std::size_t size)
{
    std::size_t position = 4;

    // Metadata blocks: a last-block flag and type, then a 24-bit length.
    for (;;)
    {
        if (position + 4 > size)
            return;

        const bool last = (data[position] & 0x80) != 0;
        position += 4 + (((std::size_t) data[position + 1] << 16) | ((std::size_t) data[position + 2] << 8) | data[position + 3]);

        if (last)
            break;
    }

    while (position < size && ! isFrameSync (data, position, size))
        ++position;

    while (position < size)
    {
        const auto headerSize = frameHeaderSize (data, position, size);

        if (headerSize == 0)
            return;

        data[position + headerSize] = crc8 (data + position, headerSize);

        auto end = position + headerSize + 1;

        while (end < size && ! isFrameSync (data, end, size))
            ++end;

        if (end - position >= headerSize + 3)
        {
            const auto crc = crc16 (data + position, end - position - 2);
            data[end - 2] = (std::uint8_t) (crc >> 8);
            data[end - 1] = (std::uint8_t) crc;
        }

        position = end;
    }
}
} // namespace

extern "C" std::size_t LLVMFuzzerCustomMutator (std::uint8_t* data, std::size_t size, std::size_t maxSize, unsigned int)
{
    size = LLVMFuzzerMutate (data, size, maxSize);

    if (size >= 4 && std::memcmp (data, "OggS", 4) == 0)
        fixOggChecksums (data, size);
    else if (size >= 4 && std::memcmp (data, "fLaC", 4) == 0)
        fixFlacChecksums (data, size);

    return size;
}

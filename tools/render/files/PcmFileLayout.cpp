#include "PcmFileLayout.h"

#include <array>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

namespace
{
using juce::int64;
using juce::uint16;
using juce::uint32;
using juce::uint64;
using juce::uint8;

bool readAt (juce::InputStream& stream, int64 position, void* destination, int numBytes)
{
    return stream.setPosition (position) && stream.read (destination, numBytes) == numBytes;
}

uint16 littleEndian16 (const uint8* p) { return (uint16) (p[0] | (p[1] << 8)); }
uint32 littleEndian32 (const uint8* p) { return (uint32) p[0] | ((uint32) p[1] << 8) | ((uint32) p[2] << 16) | ((uint32) p[3] << 24); }
uint64 littleEndian64 (const uint8* p) { return (uint64) littleEndian32 (p) | ((uint64) littleEndian32 (p + 4) << 32); }
uint16 bigEndian16 (const uint8* p) { return (uint16) ((p[0] << 8) | p[1]); }
uint32 bigEndian32 (const uint8* p) { return ((uint32) p[0] << 24) | ((uint32) p[1] << 16) | ((uint32) p[2] << 8) | (uint32) p[3]; }
uint64 bigEndian64 (const uint8* p) { return ((uint64) bigEndian32 (p) << 32) | (uint64) bigEndian32 (p + 4); }

bool isId (const uint8* p, const char* id) { return std::memcmp (p, id, 4) == 0; }

// A chunk's name as it can be printed in a message.
juce::String nameOf (const uint8* id)
{
    juce::String name;

    for (int i = 0; i < 4; ++i)
        name += (id[i] >= 0x20 && id[i] < 0x7f) ? (juce::juce_wchar) id[i] : (juce::juce_wchar) '?';

    return "'" + name + "'";
}

juce::String cutShort (const juce::String& what, uint64 declared, uint64 held)
{
    return "it is cut short: its " + what + " declares " + juce::String (declared) + " bytes, the file holds "
           + juce::String (held);
}

/** One chunk of a RIFF or IFF list: its name and where its body lies. */
struct Chunk
{
    std::array<uint8, 4> id {};
    uint64 bodyStart = 0;
    uint64 size = 0;
};

/** Walks the chunks of a RIFF or FORM list between `start` and the list's declared
    end, refusing any that the file does not hold in full. The callback sees each
    chunk and returns false (with `error` set) to stop. */
template <typename SizeOf, typename Visit>
bool walkChunks (juce::InputStream& stream, uint64 start, uint64 declaredEnd, uint64 fileLength, const char* listName,
                 bool bigEndian, SizeOf&& sizeOf, Visit&& visit, juce::String& error)
{
    const uint64 end = juce::jmin (declaredEnd, fileLength);
    uint64 position = start;

    while (position < end)
    {
        if (end - position < 8)
        {
            error = declaredEnd > fileLength ? cutShort (juce::String (listName) + " header", declaredEnd - 8, fileLength - 8)
                                             : "it is damaged: its chunk list ends inside a chunk header";
            return false;
        }

        uint8 header[8];

        if (! readAt (stream, (int64) position, header, 8))
        {
            error = "it could not be read to the end";
            return false;
        }

        Chunk chunk;
        std::memcpy (chunk.id.data(), header, 4);
        chunk.bodyStart = position + 8;
        chunk.size = sizeOf (chunk.id.data(), bigEndian ? bigEndian32 (header + 4) : littleEndian32 (header + 4));

        const bool isSoundData = isId (header, "data") || isId (header, "SSND");

        if (chunk.size > fileLength - chunk.bodyStart)
        {
            error = isSoundData ? cutShort (juce::String (isId (header, "data") ? "data chunk" : "sound data chunk"),
                                            chunk.size, fileLength - chunk.bodyStart)
                                : "it is cut short inside its " + nameOf (header) + " chunk";
            return false;
        }

        // The framework's readers load metadata chunks into memory whole.
        constexpr uint64 largestMetadata = 64 << 20;

        if (! isSoundData && chunk.size > largestMetadata)
        {
            error = "its " + nameOf (header) + " chunk holds " + juce::String (chunk.size)
                    + " bytes: metadata chunks over 64 MiB are not read";
            return false;
        }

        if (chunk.bodyStart + chunk.size > declaredEnd)
        {
            error = "it is damaged: its " + nameOf (header) + " chunk runs past the end of its " + listName + " chunk";
            return false;
        }

        if (! visit (chunk))
            return false;

        // Chunks start on even offsets: an odd-sized body is followed by a pad byte.
        position = chunk.bodyStart + chunk.size + (chunk.size & 1);
    }

    // A writer may leave out the pad byte after an odd-sized last chunk.
    if (declaredEnd > fileLength && ! (declaredEnd == fileLength + 1 && position == fileLength + 1))
    {
        error = cutShort (juce::String (listName) + " header", declaredEnd - 8, fileLength - 8);
        return false;
    }

    return true;
}

bool isSubFormat (const uint8* guid, uint32 code)
{
    // KSDATAFORMAT_SUBTYPE_PCM and _IEEE_FLOAT differ only in their first field.
    static const uint8 tail[12] = { 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71 };
    return littleEndian32 (guid) == code && std::memcmp (guid + 4, tail, sizeof (tail)) == 0;
}

constexpr uint32 wavePcm = 1, waveFloat = 3, waveExtensible = 0xfffe;

/** Whether the framework's reader can take a broadcast extension chunk's text
    fields (description, originator, reference, date, time, coding history):
    it reads them as UTF-8 without checking, and runs past the end of an
    invalid one. */
bool hasReadableBroadcastText (juce::InputStream& stream, const Chunk& chunk)
{
    constexpr size_t historyOffset = 602;
    std::vector<char> body (juce::jmax ((size_t) chunk.size, historyOffset) + 1, 0);

    if (! readAt (stream, (int64) chunk.bodyStart, body.data(), (int) chunk.size))
        return false;

    const std::pair<size_t, size_t> fields[] = { { 0, 256 }, { 256, 32 }, { 288, 32 }, { 320, 10 }, { 330, 8 },
                                                 { historyOffset, body.size() - 1 - historyOffset } };

    for (const auto& [offset, size] : fields)
        if (size > 0 && ! juce::CharPointer_UTF8::isValidString (body.data() + offset, (int) size))
            return false;

    return true;
}

/** Checks a list a metadata chunk declares (cue points, loops, labels, markers,
    comments). The framework's reader makes several entries per item and keeps
    them in a list it searches for every entry it adds, so a few thousand items
    already take seconds: past 256 the file is refused. */
bool checkListed (uint64 declared, uint64 room, const char* items, const uint8* id, juce::String& error)
{
    constexpr uint64 mostItems = 256;

    if (declared > room)
        error = "it is damaged: its " + nameOf (id) + " chunk declares " + juce::String (declared) + " " + items
                + " in room for " + juce::String (room);
    else if (declared > mostItems)
        error = "its " + nameOf (id) + " chunk lists " + juce::String (declared) + " " + items + ", more than the "
                + juce::String (mostItems) + " this tool reads";

    return error.isEmpty();
}

/** Adds up the labels, notes and regions in a LIST chunk of type 'adtl', as the
    framework's reader walks them. */
void countAssociatedData (juce::InputStream& stream, const Chunk& list, std::array<uint64, 3>& counts)
{
    const uint64 end = list.bodyStart + list.size;
    uint64 position = list.bodyStart + 4;
    uint8 header[8];

    while (position + 8 <= end && readAt (stream, (int64) position, header, 8))
    {
        const auto size = (uint64) littleEndian32 (header + 4);

        if (isId (header, "labl"))
            ++counts[0];
        else if (isId (header, "note"))
            ++counts[1];
        else if (isId (header, "ltxt"))
            ++counts[2];

        position += 8 + size + (size & 1);
    }
}

/** Checks a sample format that a header names; float files have 32 or 64 bits,
    integer files 8, 16, 24 or 32. */
bool checkSampleSize (int bits, bool floatingPoint, juce::String& error)
{
    if (floatingPoint ? (bits == 32 || bits == 64) : (bits == 8 || bits == 16 || bits == 24 || bits == 32))
        return true;

    error = "its " + juce::String (bits) + "-bit " + (floatingPoint ? "floating-point" : "integer")
            + " samples are not a size it reads (8, 16, 24 or 32-bit integer, 32 or 64-bit float)";
    return false;
}
} // namespace

std::optional<PcmFileLayout> PcmFileLayout::readWav (juce::InputStream& stream, juce::String& error)
{
    const auto totalLength = stream.getTotalLength();
    uint8 header[12];

    if (totalLength < 12 || ! readAt (stream, 0, header, 12))
    {
        error = "it is cut short inside its header";
        return std::nullopt;
    }

    const auto fileLength = (uint64) totalLength;
    const bool rf64 = isId (header, "RF64");
    uint64 listStart = 12;
    uint64 declaredEnd = 8 + (uint64) littleEndian32 (header + 4);
    uint64 rf64DataSize = 0;

    if (rf64)
    {
        // RF64 keeps its 64-bit sizes in a ds64 chunk that must come first.
        uint8 ds64[36];

        if (! readAt (stream, 12, ds64, 36) || ! isId (ds64, "ds64") || littleEndian32 (ds64 + 4) < 28)
        {
            error = "it is damaged: its RF64 header has no valid ds64 chunk";
            return std::nullopt;
        }

        const auto ds64Size = (uint64) littleEndian32 (ds64 + 4);
        const auto riffSize = littleEndian64 (ds64 + 8);
        declaredEnd = riffSize > std::numeric_limits<uint64>::max() - 8 ? std::numeric_limits<uint64>::max() : riffSize + 8;
        rf64DataSize = littleEndian64 (ds64 + 16);
        listStart = 20 + ds64Size + (ds64Size & 1);
    }

    PcmFileLayout layout;
    bool haveFormat = false, haveData = false;
    uint32 blockAlign = 0;
    uint64 dataSize = 0;
    std::array<uint64, 3> associatedData {}; // labels, notes, regions

    auto sizeOf = [&] (const uint8* id, uint32 size) -> uint64
    {
        // In RF64 the data chunk's own size field is a placeholder.
        return rf64 && isId (id, "data") ? rf64DataSize : (uint64) size;
    };

    auto visit = [&] (const Chunk& chunk) -> bool
    {
        if (isId (chunk.id.data(), "fmt "))
        {
            uint8 format[40] = {};

            if (haveFormat || chunk.size < 16
                || ! readAt (stream, (int64) chunk.bodyStart, format, (int) juce::jmin ((uint64) 40, chunk.size)))
            {
                error = haveFormat ? "it is damaged: it has two format chunks" : "it is damaged: its format chunk is too short";
                return false;
            }

            haveFormat = true;
            uint32 code = littleEndian16 (format);

            if (code == waveExtensible)
            {
                if (chunk.size < 40)
                {
                    error = "it is damaged: its extensible format chunk is too short";
                    return false;
                }

                code = isSubFormat (format + 24, wavePcm) ? wavePcm : isSubFormat (format + 24, waveFloat) ? waveFloat : 0;
            }

            if (code != wavePcm && code != waveFloat)
            {
                error = "it holds compressed or unknown WAV data (format code 0x"
                        + juce::String::toHexString ((int) littleEndian16 (format)).paddedLeft ('0', 4)
                        + "): only PCM and floating-point WAV are read";
                return false;
            }

            layout.floatingPoint = code == waveFloat;
            layout.numChannels = littleEndian16 (format + 2);
            const auto rate = littleEndian32 (format + 4);
            blockAlign = littleEndian16 (format + 12);
            layout.bitsPerSample = littleEndian16 (format + 14);

            if (layout.numChannels == 0)
            {
                error = "it is damaged: it has no channels";
                return false;
            }

            // The framework reads the rate as a signed 32-bit number.
            if (rate == 0 || rate > (uint32) std::numeric_limits<int>::max())
            {
                error = "it is damaged: its sample rate (" + juce::String ((int64) rate) + " Hz) is not valid";
                return false;
            }

            layout.sampleRate = (double) rate;

            if (! checkSampleSize (layout.bitsPerSample, layout.floatingPoint, error))
                return false;

            if (blockAlign != (uint32) (layout.numChannels * layout.bitsPerSample / 8))
            {
                error = "it is damaged: its frame size (" + juce::String ((int) blockAlign)
                        + " bytes) does not match its channels and sample size";
                return false;
            }
        }
        else if ((isId (chunk.id.data(), "iXML") || isId (chunk.id.data(), "axml")) && chunk.size > 0)
        {
            // The framework parses these with an XML parser that reads past the
            // end of some damaged documents.
            layout.chunksToHide.push_back ((int64) chunk.bodyStart - 8);
        }
        else if (isId (chunk.id.data(), "bext"))
        {
            if (! hasReadableBroadcastText (stream, chunk))
                layout.chunksToHide.push_back ((int64) chunk.bodyStart - 8);
        }
        else if (isId (chunk.id.data(), "cue ") || isId (chunk.id.data(), "smpl"))
        {
            // A cue chunk: a count, then 24 bytes per cue point. A sampler chunk:
            // 36 bytes with the loop count at 28, then 24 bytes per loop.
            const bool cue = isId (chunk.id.data(), "cue ");
            const uint64 countAt = cue ? 0 : 28, listAt = cue ? 4 : 36;
            uint8 count[4] = {};

            if (chunk.size >= countAt + 4 && ! readAt (stream, (int64) (chunk.bodyStart + countAt), count, 4))
            {
                error = "it could not be read to the end";
                return false;
            }

            const uint64 room = chunk.size > listAt ? (chunk.size - listAt) / 24 : 0;
            return checkListed (littleEndian32 (count), room, cue ? "cue points" : "loops", chunk.id.data(), error);
        }
        else if (isId (chunk.id.data(), "LIST"))
        {
            uint8 type[4] = {};

            // A writer gathers every label, note and region in one list, so each
            // kind counts across all the lists.
            if (chunk.size >= 4 && readAt (stream, (int64) chunk.bodyStart, type, 4) && isId (type, "adtl"))
            {
                countAssociatedData (stream, chunk, associatedData);
                return checkListed (associatedData[0], associatedData[0], "labels", chunk.id.data(), error)
                       && checkListed (associatedData[1], associatedData[1], "notes", chunk.id.data(), error)
                       && checkListed (associatedData[2], associatedData[2], "regions", chunk.id.data(), error);
            }
        }
        else if (isId (chunk.id.data(), "data"))
        {
            if (haveData || ! haveFormat)
            {
                error = haveData ? "it is damaged: it has two data chunks"
                                 : "it is damaged: its data chunk comes before its format chunk";
                return false;
            }

            haveData = true;
            dataSize = chunk.size;
        }

        return true;
    };

    if (! walkChunks (stream, listStart, declaredEnd, fileLength, rf64 ? "RF64" : "RIFF", false, sizeOf, visit, error))
        return std::nullopt;

    if (! haveFormat || ! haveData)
    {
        error = "it has no " + juce::String (haveFormat ? "data" : "format") + " chunk";
        return std::nullopt;
    }

    if (dataSize % blockAlign != 0)
    {
        error = "it is damaged: its data chunk ends inside a sample frame";
        return std::nullopt;
    }

    layout.numFrames = (int64) (dataSize / blockAlign);
    return layout;
}

std::optional<PcmFileLayout> PcmFileLayout::readAiff (juce::InputStream& stream, juce::String& error)
{
    const auto totalLength = stream.getTotalLength();
    uint8 header[12];

    if (totalLength < 12 || ! readAt (stream, 0, header, 12))
    {
        error = "it is cut short inside its header";
        return std::nullopt;
    }

    const auto fileLength = (uint64) totalLength;
    const uint64 declaredEnd = 8 + (uint64) bigEndian32 (header + 4);

    PcmFileLayout layout;
    bool haveCommon = false, haveSound = false;
    uint64 soundBytes = 0;

    auto sizeOf = [] (const uint8*, uint32 size) { return (uint64) size; };

    auto visit = [&] (const Chunk& chunk) -> bool
    {
        if (isId (chunk.id.data(), "COMM"))
        {
            uint8 common[22] = {};

            // 18 bytes, or 22 and more with an AIFF-C compression type.
            if (haveCommon || chunk.size < 18 || (chunk.size > 18 && chunk.size < 22)
                || ! readAt (stream, (int64) chunk.bodyStart, common, chunk.size > 18 ? 22 : 18))
            {
                error = haveCommon ? "it is damaged: it has two COMM chunks" : "it is damaged: its COMM chunk is malformed";
                return false;
            }

            haveCommon = true;
            layout.numChannels = bigEndian16 (common);
            const auto frames = bigEndian32 (common + 2);
            layout.bitsPerSample = bigEndian16 (common + 6);

            // The framework reads these as signed 16 and 32-bit numbers.
            if (layout.numChannels == 0 || layout.numChannels > 32767)
            {
                error = "it is damaged: its channel count (" + juce::String (layout.numChannels) + ") is not valid";
                return false;
            }

            if (frames > (uint32) std::numeric_limits<int>::max())
            {
                error = "it is damaged: its frame count (" + juce::String ((int64) frames) + ") is not valid";
                return false;
            }

            layout.numFrames = (int64) frames;

            // The rate is an 80-bit extended float: sign and exponent, then a
            // 64-bit mantissa with an explicit leading bit. Only whole numbers of
            // hertz survive into the output formats.
            const uint8* rate = common + 8;
            const int exponent = ((rate[0] & 0x7f) << 8) | rate[1];
            const uint64 mantissa = bigEndian64 (rate + 2);
            const int shift = 16383 + 63 - exponent; // value = mantissa / 2^shift
            uint64 wholeHertz = 0;
            bool whole = false;

            if ((rate[0] & 0x80) == 0 && mantissa != 0 && shift > 33 && shift < 64)
            {
                wholeHertz = mantissa >> shift;
                whole = (mantissa & ((uint64 (1) << shift) - 1)) == 0;
            }

            // The framework's own parser reads rates from 2 Hz to below 2^30 Hz.
            if (! whole || wholeHertz < 2 || wholeHertz >= (uint64 (1) << 30))
            {
                error = "its sample rate is not a whole number of hertz from 2 to 2^30";
                return false;
            }

            layout.sampleRate = (double) wholeHertz;

            if (chunk.size > 18)
            {
                const uint8* type = common + 18;

                // Big-endian, little-endian and float samples; the framework
                // reads all three.
                if (isId (type, "fl32") || isId (type, "FL32") || isId (type, "fl64") || isId (type, "FL64"))
                    layout.floatingPoint = true;
                else if (! (isId (type, "NONE") || isId (type, "twos") || isId (type, "sowt")))
                {
                    error = "it holds compressed AIFF-C data (" + nameOf (type) + "): only uncompressed AIFF is read";
                    return false;
                }

                if (layout.floatingPoint && layout.bitsPerSample != (type[2] == '3' ? 32 : 64))
                {
                    error = "it is damaged: its sample size does not match its " + nameOf (type) + " type";
                    return false;
                }
            }

            return checkSampleSize (layout.bitsPerSample, layout.floatingPoint, error);
        }

        // The framework's reader stops at a version it does not know, before
        // it has found where the sound data starts, and then reads from an
        // offset it never set. Like the count below, the version is read from
        // the stream whatever the chunk's size.
        if (isId (chunk.id.data(), "FVER"))
        {
            uint8 version[4] = {};

            if (readAt (stream, (int64) chunk.bodyStart, version, 4) && bigEndian32 (version) != 0
                && bigEndian32 (version) != 0xa2805140)
            {
                error = "its AIFF-C version (FVER) is not one this tool reads";
                return false;
            }

            return true;
        }

        // The framework's category tag parser reads past the end of its chunk.
        if (isId (chunk.id.data(), "cate"))
        {
            layout.chunksToHide.push_back ((int64) chunk.bodyStart - 8);
            return true;
        }

        if (isId (chunk.id.data(), "MARK") || isId (chunk.id.data(), "COMT"))
        {
            // A count, then markers (id, position, text) or comments (time,
            // marker, text) of at least 8 bytes each. The framework reads the
            // count and the entries from the stream, past the chunk's end if
            // the chunk is shorter.
            uint8 count[2] = {};

            if (! readAt (stream, (int64) chunk.bodyStart, count, 2))
                count[0] = count[1] = 0; // what the framework reads at the end of the file

            const uint64 room = chunk.size > 2 ? (chunk.size - 2) / 8 : 0;
            return checkListed (bigEndian16 (count), room, isId (chunk.id.data(), "MARK") ? "markers" : "comments",
                                chunk.id.data(), error);
        }

        if (isId (chunk.id.data(), "SSND"))
        {
            uint8 sound[8];

            if (haveSound || ! haveCommon || chunk.size < 8 || ! readAt (stream, (int64) chunk.bodyStart, sound, 8))
            {
                error = haveSound ? "it is damaged: it has two sound data chunks"
                      : ! haveCommon ? "it is damaged: its sound data comes before its COMM chunk"
                                     : "it is damaged: its sound data chunk is too short";
                return false;
            }

            const auto offset = (uint64) bigEndian32 (sound);

            if (offset > chunk.size - 8)
            {
                error = "it is damaged: its sound data starts beyond its chunk";
                return false;
            }

            haveSound = true;
            soundBytes = chunk.size - 8 - offset;
        }

        return true;
    };

    if (! walkChunks (stream, 12, declaredEnd, fileLength, "FORM", true, sizeOf, visit, error))
        return std::nullopt;

    if (! haveCommon)
    {
        error = "it has no COMM chunk";
        return std::nullopt;
    }

    const auto bytesPerFrame = (uint64) (layout.numChannels * layout.bitsPerSample / 8);

    if (layout.numFrames > 0 && ! haveSound)
    {
        error = "it has no sound data chunk";
        return std::nullopt;
    }

    if ((uint64) layout.numFrames * bytesPerFrame > soundBytes)
    {
        error = "it is damaged: its sound data holds " + juce::String ((int64) (soundBytes / bytesPerFrame)) + " of the "
                + juce::String (layout.numFrames) + " frames its COMM chunk declares";
        return std::nullopt;
    }

    return layout;
}

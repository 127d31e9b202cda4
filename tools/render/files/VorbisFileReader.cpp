#include "VorbisFileReader.h"

// The header's ready-made stdio callbacks would be unused here.
#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>

#include <algorithm>

namespace
{
/** Checks the Ogg framing of the whole stream: one logical stream, every page
    intact and in sequence, and an end-of-stream page last. Vorbis itself cannot
    tell a file cut at a page boundary from a whole one. */
bool checkPages (juce::InputStream& stream, juce::String& error)
{
    ogg_sync_state sync;
    ogg_sync_init (&sync);

    bool seenFirst = false, seenLast = false;
    long serial = 0, nextPageNumber = 0;
    constexpr int chunkSize = 65536;

    auto fail = [&] (const juce::String& message)
    {
        error = message;
        ogg_sync_clear (&sync);
        return false;
    };

    for (;;)
    {
        ogg_page page;
        const int result = ogg_sync_pageout (&sync, &page);

        if (result < 0)
            return fail (seenFirst ? "it is damaged: a page fails its checksum or is not an Ogg page"
                                   : "it is damaged: it does not start with an Ogg page");

        if (result == 0)
        {
            char* buffer = ogg_sync_buffer (&sync, chunkSize);
            const int got = buffer != nullptr ? stream.read (buffer, chunkSize) : -1;

            if (got < 0)
                return fail ("it could not be read to the end");

            if (got == 0)
                break;

            ogg_sync_wrote (&sync, got);
            continue;
        }

        if (seenLast)
            return fail ("it holds more than one stream after another (chained Ogg is not read)");

        if (! seenFirst)
        {
            if (ogg_page_bos (&page) == 0)
                return fail ("it is damaged: its first page does not begin a stream");

            seenFirst = true;
            serial = (long) ogg_page_serialno (&page);
            nextPageNumber = ogg_page_pageno (&page);
        }
        else if ((long) ogg_page_serialno (&page) != serial || ogg_page_bos (&page) != 0)
        {
            return fail ("it holds more than one stream at once (multiplexed Ogg is not read)");
        }

        if (ogg_page_pageno (&page) != nextPageNumber)
            return fail ("it is damaged: page " + juce::String (nextPageNumber) + " is missing");

        ++nextPageNumber;
        seenLast = ogg_page_eos (&page) != 0;
    }

    const bool partialPage = sync.fill > sync.returned;

    if (! seenFirst)
        return fail ("it is damaged: it holds no complete Ogg page");

    if (partialPage || ! seenLast)
        return fail (partialPage ? "it is cut short: it ends inside a page" : "it is cut short: its last page does not end the stream");

    ogg_sync_clear (&sync);
    return true;
}

juce::String describe (long status)
{
    switch (status)
    {
        case OV_HOLE: return "a part of the audio is missing or corrupt";
        case OV_EBADLINK: return "a stream link is corrupt";
        case OV_EBADHEADER: return "its Vorbis headers are corrupt";
        default: return "the Vorbis decoder failed (error " + juce::String (status) + ")";
    }
}
} // namespace

struct VorbisFileReader::Session
{
    explicit Session (juce::InputStream& sourceStream) : stream (sourceStream) {}

    ~Session()
    {
        if (opened)
            ov_clear (&file);
    }

    static size_t read (void* destination, size_t size, size_t count, void* client)
    {
        auto& self = *static_cast<Session*> (client);
        const auto wanted = juce::jmin (size * count, (size_t) 1 << 20);

        if (size == 0 || wanted == 0)
            return 0;

        const int got = self.stream.read (destination, (int) wanted);
        return got > 0 ? (size_t) got / size : 0;
    }

    static int seek (void* client, ogg_int64_t offset, int whence)
    {
        auto& self = *static_cast<Session*> (client);
        const auto length = self.stream.getTotalLength();
        const juce::int64 base = whence == SEEK_CUR ? self.stream.getPosition() : whence == SEEK_END ? length : 0;

        if (offset < -base || offset > length - base)
            return -1;

        return self.stream.setPosition (base + offset) ? 0 : -1;
    }

    static long tell (void* client)
    {
        return (long) static_cast<Session*> (client)->stream.getPosition();
    }

    juce::InputStream& stream;
    OggVorbis_File file {};
    bool opened = false;
};

VorbisFileReader::VorbisFileReader (juce::InputStream* source)
    : InOrderFileReader (source, "Ogg-Vorbis file", "it declares"), session (std::make_unique<Session> (*source))
{
    auto& s = *session;

    if (juce::String problem; ! checkPages (*input, problem))
    {
        fail (problem);
        return;
    }

    if (! input->setPosition (0))
    {
        fail ("it could not be read from the start");
        return;
    }

    const ov_callbacks callbacks { Session::read, Session::seek, nullptr, Session::tell };
    const int opened = ov_open_callbacks (&s, &s.file, nullptr, 0, callbacks);

    if (opened != 0)
    {
        // Opus, FLAC and other codecs travel in Ogg too.
        fail (opened == OV_ENOTVORBIS ? juce::String ("it is an Ogg file without Vorbis audio (only Ogg Vorbis is read)")
              : opened == OV_EVERSION   ? juce::String ("its Vorbis version is not one this tool reads")
                                        : "it is damaged: " + describe (opened));
        return;
    }

    s.opened = true;
    const auto* info = ov_info (&s.file, -1);
    const auto total = ov_pcm_total (&s.file, -1);

    if (ov_streams (&s.file) != 1 || info == nullptr || info->channels < 1 || info->rate < 1 || total < 0)
    {
        fail ("it is damaged: its Vorbis stream information is not valid");
        return;
    }

    sampleRate = (double) info->rate;
    numChannels = (unsigned int) info->channels;
    bitsPerSample = 32;
    usesFloatingPointData = true;
    lengthInSamples = total;
}

VorbisFileReader::~VorbisFileReader() = default;

int VorbisFileReader::decodeNext (int* const* destSamples, int numDestChannels, int startOffset, int numSamples)
{
    auto& s = *session;
    int done = 0;

    while (done < numSamples)
    {
        float** decoded = nullptr;
        int link = 0;
        const long got = ov_read_float (&s.file, &decoded, numSamples - done, &link);

        if (got < 0)
        {
            fail ("it is damaged: " + describe (got) + " after sample " + juce::String (getDelivered() + done));
            return -1;
        }

        if (got == 0)
            break;

        if (link != 0 || got > numSamples - done)
        {
            fail ("it is damaged: its audio does not continue the first stream");
            return -1;
        }

        // The framework's readers hand float samples out through int pointers.
        for (int c = 0; c < numDestChannels; ++c)
            if (destSamples[c] != nullptr)
                std::copy_n (decoded[c], got, reinterpret_cast<float*> (destSamples[c]) + startOffset + done);

        done += (int) got;
    }

    return done;
}

bool VorbisFileReader::finish()
{
    if (getError().isNotEmpty())
        return false;

    auto& s = *session;
    float** decoded = nullptr;
    int link = 0;
    const long more = ov_read_float (&s.file, &decoded, 1, &link);

    if (more < 0)
        return fail ("it is damaged: " + describe (more) + " after its last sample");

    if (more > 0)
        return fail ("it is damaged: it holds more audio than the " + juce::String (lengthInSamples) + " samples it declares");

    return true;
}

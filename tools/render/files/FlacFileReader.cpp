#include "FlacFileReader.h"

#include <FLAC/stream_decoder.h>

#include <algorithm>
#include <limits>
#include <vector>

namespace
{
const char* describe (FLAC__StreamDecoderErrorStatus status)
{
    if (status == FLAC__STREAM_DECODER_ERROR_STATUS_LOST_SYNC)
        return "the decoder lost its place in the stream";

    if (status == FLAC__STREAM_DECODER_ERROR_STATUS_BAD_HEADER)
        return "a frame header is corrupt";

    if (status == FLAC__STREAM_DECODER_ERROR_STATUS_FRAME_CRC_MISMATCH)
        return "a frame fails its checksum";

    if (status == FLAC__STREAM_DECODER_ERROR_STATUS_UNPARSEABLE_STREAM)
        return "it holds data the decoder cannot parse";

    return "the decoder found corrupt data"; // a metadata block, in libFLAC 1.4
}
} // namespace

/** One pass of libFLAC's decoder over the stream, and what it has delivered. */
struct FlacFileReader::Session
{
    explicit Session (FlacFileReader& readerToFill) : reader (readerToFill) {}

    ~Session()
    {
        if (decoder != nullptr)
            FLAC__stream_decoder_delete (decoder);
    }

    /** Starts decoding from the stream's first byte and reads the metadata. */
    bool start (bool countSamplesOnly)
    {
        if (decoder != nullptr)
            FLAC__stream_decoder_delete (decoder);

        countOnly = countSamplesOnly;
        decoded = 0;
        pendingStart = pendingEnd = 0;
        haveStreamInfo = false;
        decoder = FLAC__stream_decoder_new();

        if (decoder == nullptr || ! reader.input->setPosition (0))
            return fail ("it could not be read from the start");

        FLAC__stream_decoder_set_md5_checking (decoder, true);

        if (FLAC__stream_decoder_init_stream (decoder, readCallback, nullptr, nullptr, nullptr, eofCallback, writeCallback,
                                              metadataCallback, errorCallback, this)
            != FLAC__STREAM_DECODER_INIT_STATUS_OK)
            return fail ("the FLAC decoder could not start");

        const bool readMetadata = FLAC__stream_decoder_process_until_end_of_metadata (decoder);

        if (failed())
            return false;

        if (! readMetadata || ! haveStreamInfo)
            return fail (reader.input->isExhausted() ? "it is cut short inside its metadata"
                         : readMetadata             ? "it is damaged: it has no stream information block"
                                                    : "it is damaged: its metadata cannot be read");

        return true;
    }

    /** Decodes one more frame; false at the end of the stream or on an error. */
    bool decodeFrame()
    {
        if (FLAC__stream_decoder_get_state (decoder) == FLAC__STREAM_DECODER_END_OF_STREAM)
            return false;

        const bool ok = FLAC__stream_decoder_process_single (decoder);

        if (failed())
            return false;

        if (! ok)
            return fail ("it could not be decoded ("
                         + juce::String (FLAC__stream_decoder_get_resolved_state_string (decoder)) + ")");

        return true;
    }

    bool fail (const juce::String& message) { return reader.fail (message); }

    bool failed() const noexcept { return reader.getError().isNotEmpty(); }

    static FLAC__StreamDecoderReadStatus readCallback (const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* client)
    {
        auto& self = *static_cast<Session*> (client);
        const int wanted = (int) juce::jmin (*bytes, (size_t) 1 << 20);
        const int got = wanted > 0 ? self.reader.input->read (buffer, wanted) : 0;

        if (got <= 0)
        {
            *bytes = 0;
            return FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
        }

        *bytes = (size_t) got;
        return FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
    }

    static FLAC__bool eofCallback (const FLAC__StreamDecoder*, void* client)
    {
        return static_cast<Session*> (client)->reader.input->isExhausted();
    }

    static void metadataCallback (const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* client)
    {
        auto& self = *static_cast<Session*> (client);

        if (metadata->type != FLAC__METADATA_TYPE_STREAMINFO)
            return;

        const auto& info = metadata->data.stream_info;
        self.haveStreamInfo = true;
        self.channels = info.channels;
        self.bits = info.bits_per_sample;
        self.rate = info.sample_rate;
        self.declaredTotal = (juce::int64) info.total_samples;
    }

    static void errorCallback (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus status, void* client)
    {
        auto& self = *static_cast<Session*> (client);
        const bool allDecoded = self.declaredTotal > 0 && self.decoded == self.declaredTotal;

        // Some taggers append a tag after the last frame: past the declared
        // length, bytes that are not a frame are left alone.
        if (allDecoded && status == FLAC__STREAM_DECODER_ERROR_STATUS_LOST_SYNC)
            return;

        // A frame cut off by the end of the file shows up as a lost frame.
        if (self.declaredTotal > 0 && self.decoded < self.declaredTotal && self.reader.input->isExhausted())
            self.fail ("it is cut short: it ends after " + juce::String (self.decoded) + " of the "
                       + juce::String (self.declaredTotal) + " samples its header declares");
        else
            self.fail ("it is damaged: " + juce::String (describe (status)) + " after sample " + juce::String (self.decoded));
    }

    static FLAC__StreamDecoderWriteStatus writeCallback (const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                         const FLAC__int32* const buffer[], void* client)
    {
        auto& self = *static_cast<Session*> (client);
        return self.take (frame->header, buffer) ? FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE
                                                 : FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }

    bool take (const FLAC__FrameHeader& header, const FLAC__int32* const buffer[])
    {
        if (header.channels != channels || header.bits_per_sample != bits || header.sample_rate != rate)
            return fail ("it is damaged: the frame after sample " + juce::String (decoded) + " changes the stream's format");

        const auto numSamples = (int) header.blocksize;

        if (declaredTotal > 0 && decoded + numSamples > declaredTotal)
            return fail ("it is damaged: it holds more audio than the " + juce::String (declaredTotal)
                         + " samples its header declares");

        // A damaged stream can decode to values its bit depth cannot hold; the
        // MD5 check would only tell at the end.
        const juce::int64 largest = bits >= 32 ? std::numeric_limits<FLAC__int32>::max() : (juce::int64 (1) << (bits - 1)) - 1;
        const int shift = 32 - (int) bits;

        if (! countOnly)
        {
            pending.resize (channels);

            for (auto& channel : pending)
                channel.resize ((size_t) numSamples);
        }

        for (unsigned int c = 0; c < channels; ++c)
        {
            for (int i = 0; i < numSamples; ++i)
            {
                const juce::int64 value = buffer[c][i];

                if (value > largest || value < -largest - 1)
                    return fail ("it is damaged: a sample after sample " + juce::String (decoded) + " is outside its "
                                 + juce::String (bits) + "-bit range");

                if (! countOnly)
                    pending[c][(size_t) i] = (int) ((juce::uint32) value << shift);
            }
        }

        pendingStart = 0;
        pendingEnd = countOnly ? 0 : numSamples;
        decoded += numSamples;
        return true;
    }

    FlacFileReader& reader;
    FLAC__StreamDecoder* decoder = nullptr;

    bool haveStreamInfo = false;
    unsigned int channels = 0, bits = 0, rate = 0;
    juce::int64 declaredTotal = 0;

    bool countOnly = false;
    juce::int64 decoded = 0; // samples the decoder has delivered in this pass
    std::vector<std::vector<int>> pending;
    int pendingStart = 0, pendingEnd = 0;
};

FlacFileReader::FlacFileReader (juce::InputStream* source)
    : InOrderFileReader (source, "FLAC file", "its header declares"), session (std::make_unique<Session> (*this))
{
    auto& s = *session;

    if (! s.start (false))
        return;

    if (s.rate == 0)
    {
        s.fail ("it is damaged: its sample rate is 0");
        return;
    }

    // A stream written without knowing its length says 0: count it with a first
    // pass (which also finds any damage), then start again.
    juce::int64 total = s.declaredTotal;

    if (total == 0)
    {
        if (! s.start (true))
            return;

        while (s.decodeFrame())
        {
        }

        if (s.failed() || ! s.start (false))
            return;

        total = s.decoded;
    }

    sampleRate = (double) s.rate;
    numChannels = s.channels;
    bitsPerSample = s.bits;
    lengthInSamples = total;
    usesFloatingPointData = false;
    s.declaredTotal = total;
}

FlacFileReader::~FlacFileReader() = default;

int FlacFileReader::decodeNext (int* const* destSamples, int numDestChannels, int startOffset, int numSamples)
{
    auto& s = *session;
    int done = 0;

    while (done < numSamples)
    {
        if (s.pendingStart == s.pendingEnd)
        {
            if (! s.decodeFrame())
                break;

            continue;
        }

        const int count = juce::jmin (numSamples - done, s.pendingEnd - s.pendingStart);

        for (int c = 0; c < numDestChannels; ++c)
            if (destSamples[c] != nullptr)
                std::copy_n (s.pending[(size_t) c].data() + s.pendingStart, count, destSamples[c] + startOffset + done);

        s.pendingStart += count;
        done += count;
    }

    return s.failed() ? -1 : done;
}

bool FlacFileReader::finish()
{
    auto& s = *session;

    if (s.failed())
        return false;

    // Nothing may follow the declared samples.
    while (s.pendingStart == s.pendingEnd && s.decodeFrame())
    {
    }

    if (s.failed())
        return false;

    if (s.pendingStart != s.pendingEnd)
        return s.fail ("it is damaged: it holds more audio than the " + juce::String (lengthInSamples)
                       + " samples its header declares");

    if (! FLAC__stream_decoder_finish (s.decoder))
        return s.fail ("it is damaged: its audio does not match the MD5 checksum stored in it");

    return true;
}

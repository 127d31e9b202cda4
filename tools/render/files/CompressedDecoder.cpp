#include "CompressedDecoder.h"

#include "FfmpegLog.h"

extern "C"
{
#include <libavutil/adler32.h>
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avstring.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

namespace
{
// The demuxers and decoders opened: what people record speech with. Anything
// else FFmpeg could open is refused before it is parsed.
constexpr const char* containers = "mp3,mov,mp4,m4a,3gp,3g2,mj2,ogg,matroska,webm";
// JPEG and PNG only for a cover picture, whose size is read to carry it over.
constexpr const char* decoders = "mp3float,mp3,aac,alac,opus,libopus,vorbis,libvorbis,mjpeg,png";

// The most a single allocation of FFmpeg's may take while decoding. A packet
// of speech is a few kilobytes; a cover picture a few megabytes.
constexpr std::size_t largestAllocation = 64u << 20;

// A stream that keeps sending packets that decode to nothing is not audio.
constexpr int mostEmptyPackets = 10000;

std::string nameOf (AVCodecID codec)
{
    // AVCodecID has hundreds of values: a switch over it would list them all.
    if (codec == AV_CODEC_ID_MP3)
        return "MP3";

    if (codec == AV_CODEC_ID_AAC)
        return "AAC";

    if (codec == AV_CODEC_ID_ALAC)
        return "ALAC";

    if (codec == AV_CODEC_ID_OPUS)
        return "Opus";

    if (codec == AV_CODEC_ID_VORBIS)
        return "Vorbis";

    return {};
}

std::string containerOf (const AVInputFormat& format)
{
    const std::string name (format.name);

    if (name == "mp3")
        return "MP3";

    if (name == "ogg")
        return "Ogg";

    if (name.rfind ("matroska", 0) == 0)
        return "WebM";

    return "MP4";
}

/** An Ogg stream cut short loses its last page, the one flagged as the end of
    the stream, and the demuxer has no way to tell: its length comes from the
    last page it finds. So the file's last page must be whole and say so. */
bool oggEndsWhole (const std::string& path)
{
    std::unique_ptr<FILE, int (*) (FILE*)> file (std::fopen (path.c_str(), "rb"), &std::fclose);

    if (file == nullptr || std::fseek (file.get(), 0, SEEK_END) != 0)
        return false;

    const long size = std::ftell (file.get());
    // A page is at most 27 + 255 + 255 * 255 bytes.
    const long tail = std::min<long> (size, 27 + 255 + 255 * 255);

    if (tail < 27 || std::fseek (file.get(), size - tail, SEEK_SET) != 0)
        return false;

    std::vector<unsigned char> bytes ((std::size_t) tail);

    if (std::fread (bytes.data(), 1, bytes.size(), file.get()) != bytes.size())
        return false;

    for (long at = tail - 27; at >= 0; --at)
    {
        const auto* page = bytes.data() + at;

        if (std::memcmp (page, "OggS", 4) != 0 || page[4] != 0)
            continue;

        const int segments = page[26];

        if (at + 27 + segments > tail)
            continue;

        long length = 27 + segments;

        for (int i = 0; i < segments; ++i)
            length += page[27 + i];

        // The last page found must end exactly where the file does.
        if (at + length == tail)
            return (page[5] & 0x04) != 0;
    }

    return false;
}

/** The container FFmpeg finds in the file's first bytes, if it is one opened
    here and recognised with some confidence; the name plays no part. */
const AVInputFormat* probeContents (const std::string& path, const char* opened = containers)
{
    std::unique_ptr<FILE, int (*) (FILE*)> file (std::fopen (path.c_str(), "rb"), &std::fclose);

    if (file == nullptr)
        return nullptr;

    // As FFmpeg probes: up to a megabyte (an ID3 tag with a cover comes first),
    // padded; no more than the file holds, so a short file costs little.
    constexpr long probeLimit = 1L << 20;
    long available = probeLimit;

    if (std::fseek (file.get(), 0, SEEK_END) == 0)
    {
        const auto length = std::ftell (file.get());
        available = length >= 0 && length < probeLimit ? length : probeLimit;
        std::rewind (file.get());
    }

    std::vector<unsigned char> bytes ((std::size_t) available + AVPROBE_PADDING_SIZE, 0);
    const auto got = std::fread (bytes.data(), 1, (std::size_t) available, file.get());

    AVProbeData probe {};
    probe.filename = "";
    probe.buf = bytes.data();
    probe.buf_size = (int) got;

    int score = 0;
    const auto* format = av_probe_input_format3 (&probe, 1, &score);

    if (format == nullptr || score <= AVPROBE_SCORE_MAX / 4 || ! av_match_list (format->name, opened, ','))
        return nullptr;

    return format;
}

/** FFmpeg's log goes where the opening file's errors are kept, and no single
    allocation of its may exceed the cap. */
void prepareFfmpeg()
{
    FfmpegLog::install();
    static std::once_flag capped;
    std::call_once (capped, [] { av_max_alloc (largestAllocation); });
}

/** The tags, chapters and cover picture a file carries, in the keys a muxer
    takes: the file's own tags first, then its audio stream's. */
CompressedMetadata metadataOf (const AVFormatContext& format, int audioStream)
{
    CompressedMetadata metadata;

    for (const auto* source : { format.metadata, audioStream >= 0 ? format.streams[audioStream]->metadata : nullptr })
    {
        const AVDictionaryEntry* entry = nullptr;

        while ((entry = av_dict_get (source, "", entry, AV_DICT_IGNORE_SUFFIX)) != nullptr)
        {
            std::string key (entry->key);
            std::transform (key.begin(), key.end(), key.begin(), [] (unsigned char c) { return (char) std::tolower (c); });

            if (key == "tracknumber")
                key = "track";

            const auto& carried = CompressedMetadata::carriedTags();

            if (std::find (carried.begin(), carried.end(), key) != carried.end() && metadata.tags.count (key) == 0)
                metadata.tags[key] = entry->value;
        }
    }

    for (unsigned i = 0; i < format.nb_chapters; ++i)
    {
        const auto* chapter = format.chapters[i];
        const auto* title = av_dict_get (chapter->metadata, "title", nullptr, 0);
        metadata.chapters.push_back ({ (double) chapter->start * av_q2d (chapter->time_base),
                                       title != nullptr ? title->value : std::string() });
    }

    std::stable_sort (metadata.chapters.begin(), metadata.chapters.end(),
                      [] (const auto& a, const auto& b) { return a.startSeconds < b.startSeconds; });

    for (unsigned i = 0; i < format.nb_streams; ++i)
    {
        const auto* picture = format.streams[i];

        if ((picture->disposition & AV_DISPOSITION_ATTACHED_PIC) == 0 || picture->attached_pic.size <= 0)
            continue;

        const auto id = picture->codecpar->codec_id;

        if (id == AV_CODEC_ID_MJPEG || id == AV_CODEC_ID_PNG)
        {
            metadata.coverArt.assign ((const char*) picture->attached_pic.data, (std::size_t) picture->attached_pic.size);
            metadata.coverKind = id == AV_CODEC_ID_PNG ? CompressedMetadata::Picture::png : CompressedMetadata::Picture::jpeg;
            metadata.coverWidth = picture->codecpar->width;
            metadata.coverHeight = picture->codecpar->height;
            break;
        }
    }

    return metadata;
}

struct PacketDeleter
{
    void operator() (AVPacket* p) const { av_packet_free (&p); }
};

struct FrameDeleter
{
    void operator() (AVFrame* f) const { av_frame_free (&f); }
};
} // namespace

struct CompressedDecoder::State
{
    ~State()
    {
        swr_free (&converter);
        avcodec_free_context (&codec);
        avformat_close_input (&format);
    }

    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    SwrContext* converter = nullptr;
    int streamIndex = -1;
    int numChannels = 0;
    int sampleRate = 0;

    std::unique_ptr<AVPacket, PacketDeleter> packet { av_packet_alloc() };
    std::unique_ptr<AVFrame, FrameDeleter> frame { av_frame_alloc() };

    // Decoded samples not handed out yet, a vector per channel.
    std::vector<std::vector<float>> pending;
    std::size_t pendingStart = 0;

    std::int64_t framesOut = 0;
    std::int64_t promisedFrames = -1; // what the container says the stream holds, when it says so reliably
    std::int64_t lastFrames = -1;     // an MP4's decoded length, its end padding cut off
    bool flushed = false, finished = false;
    bool checkOggEnd = false;
    std::string path;
    FfmpegLog log;
};

CompressedDecoder::CompressedDecoder (std::unique_ptr<State> s) : state (std::move (s)) {}

CompressedDecoder::~CompressedDecoder() = default;

int CompressedDecoder::getNumChannels() const noexcept { return state->numChannels; }

double CompressedDecoder::getSampleRate() const noexcept { return (double) state->sampleRate; }

std::unique_ptr<CompressedDecoder> CompressedDecoder::open (const std::string& path, std::string& error)
{
    prepareFfmpeg();

    auto state = std::make_unique<State>();
    state->path = path;
    const FfmpegLog::Scope logging (state->log);

    state->format = avformat_alloc_context();

    if (state->format == nullptr)
    {
        error = "there is not enough memory to open it";
        return {};
    }

    AVDictionary* options = nullptr;
    av_dict_set (&options, "format_whitelist", containers, 0);
    av_dict_set (&options, "codec_whitelist", decoders, 0);
    av_dict_set (&options, "protocol_whitelist", "file", 0);

    // The container is told by the file's contents, never by its name: a text
    // file called .mp3 is not taken for an MP3 with a damaged start.
    const auto* container = probeContents (path);

    if (container == nullptr)
    {
        av_dict_free (&options);
        avformat_free_context (state->format);
        state->format = nullptr;
        error = "it is not an audio file this tool reads (WAV, AIFF, FLAC, MP3, AAC or ALAC in MP4, Opus or Vorbis in Ogg or WebM)";
        return {};
    }

    // "file:" keeps a name such as "concat:a|b" or "http://..." a plain path.
    const int opened = avformat_open_input (&state->format, ("file:" + path).c_str(), container, &options);
    av_dict_free (&options);

    if (opened < 0)
    {
        // avformat_open_input frees the context on failure.
        // A container FFmpeg recognised but could not open (an MP4 cut before
        // its index) is damaged; bytes it recognised nothing in are not audio.
        // (FFmpeg answers EINVAL for a file it took for a container not opened here.)
        if (opened != AVERROR_INVALIDDATA && opened != AVERROR (EINVAL))
            error = "it cannot be opened (" + FfmpegLog::describe (opened) + ")";
        else if (! state->log.firstError().empty())
            error = "it is damaged: " + state->log.firstError();
        else
            error = "it is not an audio file this tool reads (WAV, AIFF, FLAC, MP3, AAC or ALAC in MP4, Opus or Vorbis in Ogg or WebM)";
        return {};
    }

    if (const int found = avformat_find_stream_info (state->format, nullptr); found < 0)
    {
        error = "it is damaged: " + (state->log.firstError().empty() ? FfmpegLog::describe (found) : state->log.firstError());
        return {};
    }

    // What the probe logged of other streams (a cover picture it could not
    // take) is no damage to the audio, which is checked as it is decoded.
    state->log = {};

    // The first audio stream, never a "best" one further on.
    bool anyVideo = false;

    for (unsigned i = 0; i < state->format->nb_streams; ++i)
    {
        const auto type = state->format->streams[i]->codecpar->codec_type;
        anyVideo = anyVideo || type == AVMEDIA_TYPE_VIDEO;

        if (type == AVMEDIA_TYPE_AUDIO)
        {
            state->streamIndex = (int) i;
            break;
        }
    }

    if (state->streamIndex < 0)
    {
        error = anyVideo ? "it holds only video, no audio stream" : "it holds no audio stream";
        return {};
    }

    auto* stream = state->format->streams[state->streamIndex];
    const auto* parameters = stream->codecpar;
    const auto codecName = nameOf (parameters->codec_id);
    const auto* decoder = avcodec_find_decoder (parameters->codec_id);

    if (codecName.empty() || decoder == nullptr)
    {
        const auto* descriptor = avcodec_descriptor_get (parameters->codec_id);
        error = "its audio is " + std::string (descriptor != nullptr ? descriptor->long_name : "in an unknown codec")
                + ", which this tool does not read (MP3, AAC, ALAC, Opus, Vorbis)";
        return {};
    }

    if (parameters->sample_rate <= 0 || parameters->sample_rate > 768000 || parameters->ch_layout.nb_channels <= 0)
    {
        error = "it is damaged: its audio stream has no valid sample rate or channel count";
        return {};
    }

    state->codec = avcodec_alloc_context3 (decoder);

    if (state->codec == nullptr || avcodec_parameters_to_context (state->codec, parameters) < 0)
    {
        error = "there is not enough memory to decode it";
        return {};
    }

    // Errors end the decoding instead of being concealed; one thread, so what
    // FFmpeg logs comes from this one.
    state->codec->err_recognition = AV_EF_CRCCHECK | AV_EF_BITSTREAM | AV_EF_BUFFER | AV_EF_EXPLODE;
    state->codec->pkt_timebase = stream->time_base;
    state->codec->thread_count = 1;

    if (const int ready = avcodec_open2 (state->codec, decoder, nullptr); ready < 0)
    {
        error = "it is damaged: its " + codecName + " stream cannot be decoded ("
                + (state->log.firstError().empty() ? FfmpegLog::describe (ready) : state->log.firstError()) + ")";
        return {};
    }

    state->numChannels = state->codec->ch_layout.nb_channels;
    state->sampleRate = state->codec->sample_rate;
    state->pending.assign ((std::size_t) state->numChannels, {});

    const std::string demuxer (state->format->iformat->name);
    const bool mp4 = demuxer.rfind ("mov", 0) == 0;
    state->checkOggEnd = demuxer == "ogg";

    // The length the container gives, in frames at the stream's rate: an MP4's
    // from its sample table (its last packet's length ends the audio, so the
    // encoder's padding after it is cut off), an MP3's from its LAME/Xing
    // header. A length estimated from the bit rate is not a promise.
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0
        && state->format->duration_estimation_method != AVFMT_DURATION_FROM_BITRATE)
    {
        const auto frames = av_rescale_q (stream->duration, stream->time_base, AVRational { 1, state->sampleRate });

        if (mp4)
            state->lastFrames = frames;

        if (mp4 || demuxer == "mp3")
            state->promisedFrames = frames;
    }

    auto decoderOut = std::unique_ptr<CompressedDecoder> (new CompressedDecoder (std::move (state)));
    decoderOut->codecName = codecName;
    decoderOut->containerName = containerOf (*decoderOut->state->format->iformat);

    decoderOut->metadata = metadataOf (*decoderOut->state->format, decoderOut->state->streamIndex);

    return decoderOut;
}

CompressedMetadata CompressedDecoder::readMetadata (const std::string& path)
{
    prepareFfmpeg();

    // The files read exactly, whose audio FFmpeg never decodes here: only
    // their headers are read, so a picture or a tag it cannot take costs the
    // output that tag and nothing else.
    constexpr const char* exactContainers = "wav,aiff,flac,ogg";
    FfmpegLog log;
    const FfmpegLog::Scope logging (log);
    const auto* container = probeContents (path, exactContainers);
    AVFormatContext* format = avformat_alloc_context();

    if (container == nullptr || format == nullptr)
    {
        avformat_free_context (format);
        return {};
    }

    AVDictionary* options = nullptr;
    av_dict_set (&options, "format_whitelist", exactContainers, 0);
    av_dict_set (&options, "codec_whitelist", "mjpeg,png", 0);
    av_dict_set (&options, "protocol_whitelist", "file", 0);
    const int opened = avformat_open_input (&format, ("file:" + path).c_str(), container, &options);
    av_dict_free (&options);

    if (opened < 0)
        return {}; // avformat_open_input frees the context on failure

    int audioStream = -1;

    for (unsigned i = 0; i < format->nb_streams && audioStream < 0; ++i)
        if (format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
            audioStream = (int) i;

    auto metadata = metadataOf (*format, audioStream);
    avformat_close_input (&format);
    return metadata;
}

bool CompressedDecoder::decodeMore()
{
    auto& s = *state;
    const FfmpegLog::Scope logging (s.log);
    const auto damaged = [this, &s] (const std::string& what)
    {
        error = "it is damaged: " + (s.log.firstError().empty() ? what : s.log.firstError());
        return false;
    };

    for (int emptyPackets = 0;;)
    {
        const int received = avcodec_receive_frame (s.codec, s.frame.get());

        if (received == 0)
        {
            auto& frame = *s.frame;

            if (frame.nb_samples <= 0)
                continue;

            if (frame.ch_layout.nb_channels != s.numChannels || frame.sample_rate != s.sampleRate)
                return damaged ("its channel count or sample rate changes part-way");

            if (s.converter == nullptr && frame.format != AV_SAMPLE_FMT_FLTP)
            {
                // Integer samples (ALAC) to float: a change of sample format, not of rate.
                if (swr_alloc_set_opts2 (&s.converter, &frame.ch_layout, AV_SAMPLE_FMT_FLTP, s.sampleRate,
                                         &frame.ch_layout, (AVSampleFormat) frame.format, s.sampleRate, 0, nullptr) < 0
                    || swr_init (s.converter) < 0)
                    return damaged ("its samples cannot be converted to float");
            }

            if (s.pendingStart > 0)
            {
                for (auto& channel : s.pending)
                    channel.erase (channel.begin(), channel.begin() + (std::ptrdiff_t) s.pendingStart);

                s.pendingStart = 0;
            }

            const auto had = s.pending[0].size();

            for (auto& channel : s.pending)
                channel.resize (had + (std::size_t) frame.nb_samples);

            if (s.converter == nullptr)
            {
                for (int c = 0; c < s.numChannels; ++c)
                    std::memcpy (s.pending[(std::size_t) c].data() + had, frame.extended_data[c],
                                 sizeof (float) * (std::size_t) frame.nb_samples);
            }
            else
            {
                std::vector<uint8_t*> out ((std::size_t) s.numChannels);

                for (int c = 0; c < s.numChannels; ++c)
                    out[(std::size_t) c] = reinterpret_cast<uint8_t*> (s.pending[(std::size_t) c].data() + had);

                if (swr_convert (s.converter, out.data(), frame.nb_samples, (const uint8_t**) frame.extended_data,
                                 frame.nb_samples)
                    != frame.nb_samples)
                    return damaged ("its samples cannot be converted to float");
            }

            av_frame_unref (s.frame.get());
            return true;
        }

        if (received == AVERROR_EOF)
        {
            s.finished = true;
            return true;
        }

        if (received != AVERROR (EAGAIN))
            return damaged ("a frame cannot be decoded (" + FfmpegLog::describe (received) + ")");

        if (s.flushed)
        {
            s.finished = true;
            return true;
        }

        // The decoder wants more: the next packet of our stream.
        const int got = av_read_frame (s.format, s.packet.get());

        if (got == AVERROR_EOF)
        {
            s.flushed = true;
            avcodec_send_packet (s.codec, nullptr);
            continue;
        }

        if (got < 0)
            return damaged (FfmpegLog::describe (got));

        if (s.packet->stream_index != s.streamIndex)
        {
            av_packet_unref (s.packet.get());
            continue;
        }

        if ((s.packet->flags & AV_PKT_FLAG_CORRUPT) != 0)
        {
            av_packet_unref (s.packet.get());
            return damaged ("a packet is marked corrupt");
        }

        const int sent = avcodec_send_packet (s.codec, s.packet.get());
        av_packet_unref (s.packet.get());

        if (sent < 0 && sent != AVERROR (EAGAIN))
            return damaged ("a frame cannot be decoded (" + FfmpegLog::describe (sent) + ")");

        if (! s.log.firstError().empty())
            return damaged ({});

        if (++emptyPackets > mostEmptyPackets && s.pending[0].size() == s.pendingStart)
            return damaged ("it keeps sending packets that hold no audio");
    }
}

std::int64_t CompressedDecoder::read (float* const* channels, int maxFrames)
{
    if (! error.empty())
        return -1;

    auto& s = *state;

    while ((std::int64_t) (s.pending[0].size() - s.pendingStart) < maxFrames && ! s.finished)
    {
        if (! decodeMore())
            return -1;

        const auto decoded = s.framesOut + (std::int64_t) (s.pending[0].size() - s.pendingStart);

        if ((double) decoded > longestSeconds * s.sampleRate)
        {
            error = "it decodes to more than 24 hours of audio";
            return -1;
        }
    }

    // Log lines from the decoder's last flush count as damage too.
    if (s.finished && ! s.log.firstError().empty())
    {
        error = "it is damaged: " + s.log.firstError();
        return -1;
    }

    auto available = (std::int64_t) (s.pending[0].size() - s.pendingStart);

    // An MP4's padding after its last packet's length is not audio.
    if (s.lastFrames >= 0)
        available = std::max<std::int64_t> (0, std::min (available, s.lastFrames - s.framesOut));

    const auto count = (int) std::min<std::int64_t> (available, maxFrames);

    // Nothing decoded yet leaves the vectors empty, their data() null, and
    // memcpy must not be given a null pointer even for no bytes.
    if (count > 0)
    {
        for (int c = 0; c < s.numChannels; ++c)
            std::memcpy (channels[c], s.pending[(std::size_t) c].data() + s.pendingStart, sizeof (float) * (std::size_t) count);
    }

    s.pendingStart += (std::size_t) count;
    s.framesOut += count;

    if (count == 0 && s.finished)
    {
        // A stream that decodes to far less than its container promises was
        // cut short (a frame of slack for the encoder's rounding).
        const std::int64_t slack = std::max (4096, s.codec->frame_size * 2);

        if (s.promisedFrames >= 0 && s.framesOut + slack < s.promisedFrames)
        {
            error = "it is damaged: it ends after " + std::to_string (s.framesOut) + " of the "
                    + std::to_string (s.promisedFrames) + " frames its header promises (cut short?)";
            return -1;
        }

        if (s.checkOggEnd && ! oggEndsWhole (s.path))
        {
            error = "it is damaged: its last Ogg page is missing or cut short";
            return -1;
        }

        if (s.framesOut == 0)
        {
            error = "it holds no audio";
            return -1;
        }
    }

    return count;
}

bool CompressedDecoder::readPackets (std::int64_t& count, std::uint32_t& checksum)
{
    auto& s = *state;
    const FfmpegLog::Scope logging (s.log);
    count = 0;
    checksum = 1;

    for (;;)
    {
        const int got = av_read_frame (s.format, s.packet.get());

        if (got == AVERROR_EOF)
            return true;

        if (got < 0)
        {
            error = "it is damaged (" + FfmpegLog::describe (got) + ")";
            return false;
        }

        if (s.packet->stream_index == s.streamIndex)
        {
            if ((s.packet->flags & AV_PKT_FLAG_CORRUPT) != 0)
            {
                av_packet_unref (s.packet.get());
                error = "it is damaged (a packet is marked corrupt)";
                return false;
            }

            if (s.packet->size > 0)
                checksum = (std::uint32_t) av_adler32_update (checksum, s.packet->data, (std::size_t) s.packet->size);

            ++count;
        }

        av_packet_unref (s.packet.get());
    }
}

std::int64_t CompressedDecoder::countToEnd()
{
    constexpr int scratchFrames = 8192;
    std::vector<std::vector<float>> scratch ((std::size_t) state->numChannels, std::vector<float> (scratchFrames));
    std::vector<float*> pointers;

    for (auto& channel : scratch)
        pointers.push_back (channel.data());

    std::int64_t total = 0;

    for (;;)
    {
        const auto got = read (pointers.data(), scratchFrames);

        if (got < 0)
            return -1;

        if (got == 0)
            return total;

        total += got;
    }
}

/*
 * Encodes planar float audio into MP3, AAC in an M4A file (FFmpeg's "ipod" muxer), or Opus in Ogg,
 * with FFmpeg. create builds everything up front: the muxer, the encoder, tags, chapters and
 * cover, the opened file with its header written, then a resampler and a sample queue. Each write
 * resamples the caller's planar float to the codec's rate and sample format into the queue.
 * encodeQueued then hands whole frames through sendFrame to the encoder, and writePackets muxes
 * what comes out, keeping a packet count and an Adler-32 and feeding the optional monitor. finish
 * runs once: it drains the resampler, pads or cuts the audio to the exact length from
 * encodedLength, flushes the encoder, and writes the trailer. After any error, write and finish
 * only return false.
 */
#include "CompressedEncoder.h"

#include "EncodedAudioMonitor.h"
#include "FfmpegLog.h"

// FFmpeg's headers are C, so they need C linkage to link from C++.
extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/adler32.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mathematics.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace
{
// FFmpeg names of the encoder and the muxer for one codec, and the sample rates that codec
// accepts.
struct Codec
{
    const char* encoder;
    const char* muxer;
    // Must stay ascending: encodedSampleRate finds a rate with lower_bound.
    std::vector<int> rates; // the rates the codec runs at, ascending
};

// Any value other than mp3 or aac, opus included, falls through to Opus.
const Codec& codecFor (CompressedEncoder::Codec codec)
{
    static const Codec mp3 { "libmp3lame", "mp3", { 8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000 } };
    static const Codec aac { "aac", "ipod",
                             { 8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000, 64000, 88200, 96000 } };
    static const Codec opus { "libopus", "ogg", { 48000 } };

    switch (codec)
    {
        case CompressedEncoder::Codec::mp3: return mp3;
        case CompressedEncoder::Codec::aac: return aac;
        case CompressedEncoder::Codec::opus: break;
    }

    return opus;
}

// Lets unique_ptr release FFmpeg packets and frames through FFmpeg's own free functions.
struct PacketDeleter
{
    void operator() (AVPacket* p) const { av_packet_free (&p); }
};

struct FrameDeleter
{
    void operator() (AVFrame* f) const { av_frame_free (&f); }
};

using Packet = std::unique_ptr<AVPacket, PacketDeleter>;
} // namespace

// Owns every FFmpeg object of one output. The destructor also runs when create fails part way, so
// any member may still be null. The file is closed before the format context is freed, because
// freeing that context does not close the file it writes to.
struct CompressedEncoder::State
{
    ~State()
    {
        av_audio_fifo_free (fifo);
        swr_free (&resampler);
        avcodec_free_context (&codec);

        if (format != nullptr)
        {
            if (format->pb != nullptr)
                avio_closep (&format->pb);

            avformat_free_context (format);
        }
    }

    CompressedEncoder::Codec kind = CompressedEncoder::Codec::mp3;
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVStream* stream = nullptr;
    SwrContext* resampler = nullptr;
    AVAudioFifo* fifo = nullptr;
    // inputRate is the caller's rate and outputRate the rate after encodedSampleRate. frameSize is
    // the number of samples given to the encoder per frame.
    int numChannels = 0, inputRate = 0, outputRate = 0, frameSize = 0;

    Packet packet { av_packet_alloc() };
    Packet held; // an M4A's latest packet, kept back until it is known whether it is the last
    std::unique_ptr<AVFrame, FrameDeleter> frame { av_frame_alloc() };

    std::unique_ptr<EncodedAudioMonitor> monitor; // when the samples written are wanted
    std::vector<std::uint8_t> resamplerOutput; // scratch, kept from one write to the next
    std::int64_t framesIn = 0; // frames at the input's rate written
    std::int64_t framesQueued = 0; // frames at the codec's rate that went into the queue
    std::int64_t framesToEncode = -1; // once finishing: the file's length at the codec's rate
    // The pts of the next frame in 1/outputRate units, which is also the count of frames already
    // sent to the encoder; it is compared with framesToEncode.
    std::int64_t nextPts = 0;
    // Set by the first finish; after that, write and finish return false.
    bool finished = false;
    FfmpegLog log;
};

// Stereo MP3 or AAC gets 128 kbit/s, mono gets 64. Opus gets 96 or 48.
int CompressedEncoder::defaultBitrateKbps (Codec codec, int numChannels) noexcept
{
    const bool mono = numChannels == 1;

    switch (codec)
    {
        case Codec::mp3:
        case Codec::aac: return mono ? 64 : 128;
        case Codec::opus: break;
    }

    return mono ? 48 : 96;
}

int CompressedEncoder::lowestBitrateKbps (Codec codec) noexcept { return codec == Codec::opus ? 6 : 32; }

int CompressedEncoder::highestBitrateKbps (Codec codec) noexcept { return codec == Codec::aac ? 256 : (codec == Codec::mp3 ? 320 : 510); }

// Takes the smallest supported rate at or above the input rate, or the highest rate when the input
// is above all of them. MP3 at 30000 Hz gives 32000, Opus at 44100 gives 48000, and AAC at 192000
// gives 96000.
int CompressedEncoder::encodedSampleRate (Codec codec, int sampleRate) noexcept
{
    const auto& rates = codecFor (codec).rates;
    const auto at = std::lower_bound (rates.begin(), rates.end(), sampleRate);
    return at != rates.end() ? *at : rates.back();
}

// Rounds to the nearest frame, with halves rounded away from zero. 44100 frames at 44100 Hz become
// 48000 at 48000 Hz. A non-positive inputRate returns the count unchanged, so there is no division
// by zero.
std::int64_t CompressedEncoder::encodedLength (std::int64_t inputFrames, int inputRate, int encodedRate) noexcept
{
    if (inputRate == encodedRate || inputRate <= 0)
        return inputFrames;

    return av_rescale_rnd (inputFrames, encodedRate, inputRate, AV_ROUND_NEAR_INF);
}

const char* CompressedEncoder::codecName (Codec codec) noexcept
{
    switch (codec)
    {
        case Codec::mp3: return "MP3";
        case Codec::aac: return "AAC";
        case Codec::opus: break;
    }

    return "Opus";
}

CompressedEncoder::CompressedEncoder (std::unique_ptr<State> s) : state (std::move (s)) {}

CompressedEncoder::~CompressedEncoder() = default;

std::unique_ptr<CompressedEncoder> CompressedEncoder::create (const std::string& path, const Settings& settings,
                                                              std::string& error)
{
    FfmpegLog::install();

    auto s = std::make_unique<State>();
    const FfmpegLog::Scope logging (s->log);
    const auto& codecInfo = codecFor (settings.codec);
    // Adds the first error in s->log, when there is one, in parentheses, and returns null; s is
    // then destroyed along with everything built so far.
    const auto fail = [&error, &s] (const std::string& what)
    {
        error = what + (s->log.firstError().empty() ? std::string() : " (" + s->log.firstError() + ")");
        return std::unique_ptr<CompressedEncoder>();
    };

    s->kind = settings.codec;
    s->numChannels = settings.numChannels;
    s->inputRate = settings.sampleRate;
    s->outputRate = encodedSampleRate (settings.codec, settings.sampleRate);

    const auto* encoder = avcodec_find_encoder_by_name (codecInfo.encoder);

    if (encoder == nullptr)
        return fail (std::string ("this system's FFmpeg has no ") + codecInfo.encoder + " encoder");

    if (avformat_alloc_output_context2 (&s->format, nullptr, codecInfo.muxer, nullptr) < 0 || s->format == nullptr)
        return fail ("there is not enough memory to write it");

    // The same input gives the same file: no random Ogg serial number, no
    // library version in the tags.
    s->format->flags |= AVFMT_FLAG_BITEXACT;

    s->codec = avcodec_alloc_context3 (encoder);

    if (s->codec == nullptr)
        return fail ("there is not enough memory to write it");

    // A bitrate of zero or less means the codec's default for this channel count.
    const int bitrate = settings.bitrateKbps > 0 ? settings.bitrateKbps
                                                 : defaultBitrateKbps (settings.codec, settings.numChannels);
    auto* codec = s->codec;
    av_channel_layout_default (&codec->ch_layout, settings.numChannels);
    codec->sample_rate = s->outputRate;
    codec->bit_rate = (std::int64_t) bitrate * 1000;
    codec->time_base = AVRational { 1, s->outputRate };
    codec->thread_count = 1;

    // Planar float where the encoder takes it (LAME, AAC), else its own (Opus: interleaved float).
    codec->sample_fmt = encoder->sample_fmts != nullptr ? encoder->sample_fmts[0] : AV_SAMPLE_FMT_FLTP;

    for (const auto* f = encoder->sample_fmts; f != nullptr && *f != AV_SAMPLE_FMT_NONE; ++f)
        if (*f == AV_SAMPLE_FMT_FLTP)
            codec->sample_fmt = *f;

    if (settings.codec == Codec::aac)
        codec->profile = FF_PROFILE_AAC_LOW;

    // Containers that keep the codec setup in their header need it as extradata, not repeated in
    // the stream.
    if ((s->format->oformat->flags & AVFMT_GLOBALHEADER) != 0)
        codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

    AVDictionary* codecOptions = nullptr;

    if (settings.codec == Codec::opus)
        av_dict_set (&codecOptions, "application", "audio", 0);

    const int opened = avcodec_open2 (codec, encoder, &codecOptions);
    av_dict_free (&codecOptions);

    if (opened < 0)
        return fail ("the " + std::string (codecName (settings.codec)) + " encoder refused "
                     + std::to_string (bitrate) + " kbit/s at " + std::to_string (s->outputRate) + " Hz ("
                     + FfmpegLog::describe (opened) + ")");

    if (settings.onDecoded)
    {
        std::string problem;
        s->monitor = EncodedAudioMonitor::create (*codec, settings.numChannels, settings.onDecoded,
                                                  settings.decodeOnOwnThread, problem);

        if (s->monitor == nullptr)
            return fail (problem);
    }

    // Encoders with a variable frame size, or with no frame size reported, are fed 1024 samples at
    // a time. The others get exactly the size they demand, such as 1152 for MP3 or 1024 for AAC.
    s->frameSize = (encoder->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) != 0 || codec->frame_size <= 0
                       ? 1024
                       : codec->frame_size;

    s->stream = avformat_new_stream (s->format, nullptr);

    if (s->stream == nullptr || avcodec_parameters_from_context (s->stream->codecpar, codec) < 0)
        return fail ("there is not enough memory to write it");

    // The muxer may replace this time base when it writes the header, so writePackets rescales
    // every packet.
    s->stream->time_base = codec->time_base;

    // Tags, chapters and the cover picture.
    for (const auto& [key, value] : settings.metadata.tags)
        if (! value.empty())
            av_dict_set (&s->format->metadata, key.c_str(), value.c_str(), 0);

    const auto& chapters = settings.metadata.chapters;

    if (settings.codec == Codec::opus)
    {
        // Chapters as Vorbis comments, written here: the Ogg muxer's own
        // writing of them puts every chapter after the first a second late.
        for (std::size_t i = 0; i < chapters.size(); ++i)
        {
            // Negative starts are clamped to 0. Chapter 2 starting at 3723.5 s gives
            // CHAPTER002=01:02:03.500, and its title goes under CHAPTER002NAME.
            const auto ms = std::llround (std::max (0.0, chapters[i].startSeconds) * 1000.0);
            char key[32], when[32];
            std::snprintf (key, sizeof (key), "CHAPTER%03d", (int) i);
            std::snprintf (when, sizeof (when), "%02lld:%02lld:%02lld.%03lld", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60,
                           ms % 1000);
            av_dict_set (&s->format->metadata, key, when, 0);
            av_dict_set (&s->format->metadata, (std::string (key) + "NAME").c_str(), chapters[i].title.c_str(), 0);
        }
    }
    else if (! chapters.empty())
    {
        // nb_chapters grows only as each chapter is stored, so a failure part way leaves the
        // context owning exactly what it can free.
        s->format->chapters = (AVChapter**) av_calloc (chapters.size(), sizeof (AVChapter*));

        if (s->format->chapters == nullptr)
            return fail ("there is not enough memory to write it");

        for (std::size_t i = 0; i < chapters.size(); ++i)
        {
            auto* chapter = (AVChapter*) av_mallocz (sizeof (AVChapter));

            if (chapter == nullptr)
                return fail ("there is not enough memory to write it");

            s->format->chapters[s->format->nb_chapters++] = chapter;
            chapter->id = (std::int64_t) i + 1;
            chapter->time_base = AVRational { 1, 1000 };
            // Chapter times are in milliseconds. The last chapter ends at lengthSeconds, but never
            // before its own start.
            chapter->start = std::llround (chapters[i].startSeconds * 1000.0);
            // A chapter lasts until the next, the last until the end.
            chapter->end = i + 1 < chapters.size() ? std::llround (chapters[i + 1].startSeconds * 1000.0)
                                                   : std::max<std::int64_t> (chapter->start, std::llround (settings.lengthSeconds * 1000.0));

            if (! chapters[i].title.empty())
                av_dict_set (&chapter->metadata, "title", chapters[i].title.c_str(), 0);
        }
    }

    AVStream* cover = nullptr;
    const auto& metadata = settings.metadata;

    // A cover is written only for MP3 and M4A, and only with a known picture kind, some bytes and
    // positive dimensions. It becomes an attached-picture video stream.
    if (settings.codec != Codec::opus && metadata.coverKind != CompressedMetadata::Picture::none && ! metadata.coverArt.empty()
        && metadata.coverWidth > 0 && metadata.coverHeight > 0)
    {
        cover = avformat_new_stream (s->format, nullptr);

        if (cover == nullptr)
            return fail ("there is not enough memory to write it");

        cover->disposition = AV_DISPOSITION_ATTACHED_PIC;
        cover->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
        cover->codecpar->codec_id = metadata.coverKind == CompressedMetadata::Picture::png ? AV_CODEC_ID_PNG : AV_CODEC_ID_MJPEG;
        cover->codecpar->width = metadata.coverWidth;
        cover->codecpar->height = metadata.coverHeight;
        cover->time_base = AVRational { 1, 90000 };
    }

    // Written under its own name only: "file:" keeps the path a plain path.
    // The muxer opens it again by this name to move an M4A's index first.
    s->format->url = av_strdup (("file:" + path).c_str());
    // Keeps any reopening of the output by this context to the file protocol.
    s->format->protocol_whitelist = av_strdup ("file");

    if (s->format->url == nullptr || s->format->protocol_whitelist == nullptr)
        return fail ("there is not enough memory to write it");

    AVDictionary* ioOptions = nullptr;
    av_dict_set (&ioOptions, "protocol_whitelist", "file", 0);
    // Creates or truncates the file for writing.
    const int created = avio_open2 (&s->format->pb, ("file:" + path).c_str(), AVIO_FLAG_WRITE, nullptr, &ioOptions);
    av_dict_free (&ioOptions);

    if (created < 0)
        return fail ("it cannot be created (" + FfmpegLog::describe (created) + ")");

    AVDictionary* muxerOptions = nullptr;

    if (settings.codec == Codec::aac)
    {
        av_dict_set (&muxerOptions, "movflags", "+faststart", 0); // the index first, for players that stream it
        // The edit list that cuts the encoder's priming and padding counts in
        // the movie's time scale: in samples, not the default milliseconds.
        av_dict_set_int (&muxerOptions, "movie_timescale", s->outputRate, 0);
    }

    // Tags are written as ID3v2.4.
    if (settings.codec == Codec::mp3)
        av_dict_set (&muxerOptions, "id3v2_version", "4", 0);

    const int header = avformat_write_header (s->format, &muxerOptions);
    av_dict_free (&muxerOptions);

    if (header < 0)
        return fail ("its header cannot be written (" + FfmpegLog::describe (header) + ")");

    // The picture goes out as one key packet on its own stream, after the header and before any
    // audio.
    if (cover != nullptr)
    {
        Packet picture { av_packet_alloc() };

        if (picture == nullptr || av_new_packet (picture.get(), (int) metadata.coverArt.size()) < 0)
            return fail ("there is not enough memory to write it");

        std::copy (metadata.coverArt.begin(), metadata.coverArt.end(), picture->data);
        picture->stream_index = cover->index;
        picture->flags |= AV_PKT_FLAG_KEY;

        if (const int written = av_write_frame (s->format, picture.get()); written < 0)
            return fail ("its cover picture cannot be written (" + FfmpegLog::describe (written) + ")");
    }

    // Takes planar float at the input rate and gives the codec's sample format at outputRate, with
    // the same layout. It converts formats even when the two rates are equal, for example to
    // interleaved float for Opus.
    if (swr_alloc_set_opts2 (&s->resampler, &codec->ch_layout, codec->sample_fmt, s->outputRate, &codec->ch_layout,
                             AV_SAMPLE_FMT_FLTP, s->inputRate, 0, nullptr)
            < 0
        || swr_init (s->resampler) < 0)
        return fail ("its resampler cannot be set up");

    // Starts with room for four frames; av_audio_fifo_write enlarges the queue as needed.
    s->fifo = av_audio_fifo_alloc (codec->sample_fmt, settings.numChannels, s->frameSize * 4);

    if (s->fifo == nullptr)
        return fail ("there is not enough memory to write it");

    return std::unique_ptr<CompressedEncoder> (new CompressedEncoder (std::move (s)));
}

// A count of zero is accepted. framesIn grows only after the samples are safely queued.
bool CompressedEncoder::write (const float* const* channels, int numFrames)
{
    auto& s = *state;

    if (! error.empty() || s.finished || numFrames < 0)
        return false;

    const FfmpegLog::Scope logging (s.log);

    // FFmpeg takes sample planes as byte pointers, so the float planes are passed as such.
    if (! resampleIntoQueue (reinterpret_cast<const std::uint8_t**> (const_cast<const float**> (channels)), numFrames))
        return false;

    s.framesIn += numFrames;
    return encodeQueued (false);
}

// Resamples numFrames into the queue. A null input with 0 frames flushes what the resampler still
// holds.
bool CompressedEncoder::resampleIntoQueue (const std::uint8_t** input, int numFrames)
{
    auto& s = *state;
    // An upper bound on the output for this input plus whatever the resampler holds back.
    const int room = swr_get_out_samples (s.resampler, numFrames);

    if (room < 0)
    {
        error = "the resampler failed";
        return false;
    }

    // Nothing held back: nothing to drain.
    if (input == nullptr && room == 0)
        return true;

    // The resampler writes the encoder's sample format; scratch big enough for any.
    const auto planeBytes = (std::size_t) room * sizeof (double) + 64;
    s.resamplerOutput.resize (planeBytes * (std::size_t) s.numChannels);
    std::uint8_t* planes[AV_NUM_DATA_POINTERS] = {};

    if (av_sample_fmt_is_planar (s.codec->sample_fmt))
        for (int c = 0; c < s.numChannels; ++c)
            planes[c] = s.resamplerOutput.data() + (std::size_t) c * planeBytes;
    else
        planes[0] = s.resamplerOutput.data();

    const int made = swr_convert (s.resampler, planes, room, input, numFrames);

    // A short write to the queue counts as a failure just as a resampler error does.
    if (made < 0 || av_audio_fifo_write (s.fifo, reinterpret_cast<void**> (planes), made) < made)
    {
        error = "the resampler failed";
        return false;
    }

    s.framesQueued += made;
    return true;
}

// Sends whole frames while the queue holds at least frameSize. When draining it also sends a short
// last frame. Once finishing, left() stops at the file's length, so resampler overrun stays in the
// queue. With 48000 frames and frameSize 1024, that is 46 full frames and a last frame of 896.
bool CompressedEncoder::encodeQueued (bool drain)
{
    auto& s = *state;

    // Finishing, the file ends at its length exactly: the resampler's last
    // frames may run a frame or two over or under.
    const auto left = [&s] { return s.framesToEncode < 0 ? (std::int64_t) av_audio_fifo_size (s.fifo)
                                                           : std::min<std::int64_t> (av_audio_fifo_size (s.fifo), s.framesToEncode - s.nextPts); };

    while (left() >= s.frameSize || (drain && left() > 0))
        if (! sendFrame (false))
            return false;

    return true;
}

// With last set, sends the null frame that makes the encoder flush, then collects its final
// packets.
bool CompressedEncoder::sendFrame (bool last)
{
    auto& s = *state;
    auto* frame = s.frame.get();

    if (last)
    {
        if (const int sent = avcodec_send_frame (s.codec, nullptr); sent < 0)
        {
            error = "the encoder could not be drained (" + FfmpegLog::describe (sent) + ")";
            return false;
        }

        return writePackets();
    }

    auto count = std::min (s.frameSize, av_audio_fifo_size (s.fifo));

    if (s.framesToEncode >= 0)
        count = (int) std::min<std::int64_t> (count, s.framesToEncode - s.nextPts);

    // Drops the previous frame's buffers before new ones are allocated for this frame.
    av_frame_unref (frame);
    frame->nb_samples = count;
    frame->format = s.codec->sample_fmt;
    frame->sample_rate = s.outputRate;

    if (av_channel_layout_copy (&frame->ch_layout, &s.codec->ch_layout) < 0 || av_frame_get_buffer (frame, 0) < 0
        || av_audio_fifo_read (s.fifo, reinterpret_cast<void**> (frame->data), count) < count)
    {
        error = "there is not enough memory to encode it";
        return false;
    }

    // Timestamps count samples at outputRate, continuing without gaps from frame to frame.
    frame->pts = s.nextPts;
    s.nextPts += count;

    if (const int sent = avcodec_send_frame (s.codec, frame); sent < 0)
    {
        error = "the encoder refused a frame (" + FfmpegLog::describe (sent) + ")";
        return false;
    }

    return writePackets();
}

// Collects packets until the encoder needs more input (EAGAIN) or is fully flushed (EOF).
bool CompressedEncoder::writePackets()
{
    auto& s = *state;

    // Packets reach the monitor and the checksum in the encoder's time base and byte order, before
    // rescaling. Empty packets are still counted. Writing a packet takes its contents, leaving it
    // blank for reuse.
    const auto put = [this, &s] (AVPacket& packet)
    {
        if (s.monitor != nullptr && ! s.monitor->add (packet))
        {
            error = s.monitor->getError();
            return false;
        }

        if (packet.size > 0)
            writtenPackets.checksum = (std::uint32_t) av_adler32_update (writtenPackets.checksum, packet.data, (std::size_t) packet.size);

        ++writtenPackets.count;
        av_packet_rescale_ts (&packet, s.codec->time_base, s.stream->time_base);
        packet.stream_index = s.stream->index;

        if (const int written = av_interleaved_write_frame (s.format, &packet); written < 0)
        {
            error = "the file could not be written (" + FfmpegLog::describe (written) + "; is the disk full?)";
            return false;
        }

        return true;
    };

    for (;;)
    {
        const int received = avcodec_receive_packet (s.codec, s.packet.get());

        if (received == AVERROR (EAGAIN))
            return true;

        if (received == AVERROR_EOF)
        {
            // An M4A's length is the sum of its packets' lengths: the last one
            // ends where the audio does, not where the encoder's padding does.
            if (s.held != nullptr)
            {
                // For example, with 48000 frames queued and the held packet at pts 47104, its
                // duration becomes 896.
                const auto end = s.framesQueued;
                const auto pts = s.held->pts;

                if (pts != AV_NOPTS_VALUE && end > pts)
                    s.held->duration = end - pts;

                const bool ok = put (*s.held);
                s.held.reset();
                return ok;
            }

            return true;
        }

        if (received < 0)
        {
            error = "the encoder failed (" + FfmpegLog::describe (received) + ")";
            return false;
        }

        // MP3 and Opus packets are written as soon as they arrive.
        if (s.kind != Codec::aac)
        {
            if (! put (*s.packet))
                return false;

            continue;
        }

        // For AAC, each packet waits until the next one arrives; the one before it is written now.
        if (s.held != nullptr && ! put (*s.held))
            return false;

        s.held.reset (av_packet_alloc());

        if (s.held == nullptr)
        {
            error = "there is not enough memory to encode it";
            return false;
        }

        // Leaves s.packet empty for the next receive.
        av_packet_move_ref (s.held.get(), s.packet.get());
    }
}

// Works only once: finished is set before anything can fail, so a failed finish cannot be tried
// again.
bool CompressedEncoder::finish()
{
    auto& s = *state;

    if (! error.empty() || s.finished)
        return false;

    s.finished = true;
    const FfmpegLog::Scope logging (s.log);

    // What the resampler still holds (its filter's delay), then the encoder's.
    if (! resampleIntoQueue (nullptr, 0))
        return false;

    // The exact length at the codec's rate. 44100 input frames at 44100 Hz, encoded at 48000 Hz,
    // give 48000.
    s.framesToEncode = encodedLength (s.framesIn, s.inputRate, s.outputRate);

    if (s.framesQueued < s.framesToEncode)
    {
        // Silence up to the length, for a resampler that gave a frame short.
        const auto missing = (int) (s.framesToEncode - s.framesQueued);
        // Sized for eight-byte samples, so it is enough zeros for any format. Every plane points
        // at the same buffer, because it is only read.
        std::vector<std::uint8_t> zeros ((std::size_t) missing * (std::size_t) s.numChannels * sizeof (double), 0);
        std::vector<std::uint8_t*> planes ((std::size_t) s.numChannels, zeros.data());

        if (av_audio_fifo_write (s.fifo, reinterpret_cast<void**> (planes.data()), missing) < missing)
        {
            error = "there is not enough memory to encode it";
            return false;
        }
    }

    // From here, framesQueued is the audio's true end: a shortfall was padded, and any overrun is
    // never encoded. The held AAC packet's duration is measured against it.
    s.framesQueued = s.framesToEncode;

    if (s.monitor != nullptr)
        s.monitor->setLength (s.framesToEncode);

    // First the rest of the queue, including a short last frame, then the encoder's flush.
    if (! encodeQueued (true) || ! sendFrame (true))
        return false;

    if (s.monitor != nullptr && ! s.monitor->finish())
    {
        error = s.monitor->getError();
        return false;
    }

    // Writes the container's index. For an M4A, faststart moves the index first by reopening the
    // file under its url.
    if (const int trailer = av_write_trailer (s.format); trailer < 0)
    {
        error = "the file could not be completed (" + FfmpegLog::describe (trailer) + "; is the disk full?)";
        return false;
    }

    // Closing flushes what is still buffered, so a full disk can show up only here.
    if (const int closed = avio_closep (&s.format->pb); closed < 0)
    {
        error = "the file could not be closed (" + FfmpegLog::describe (closed) + "; is the disk full?)";
        return false;
    }

    return true;
}

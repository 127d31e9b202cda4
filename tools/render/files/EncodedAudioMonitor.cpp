/*
 * Decodes an encoder's packets with a decoder for the same codec and hands planar float samples to
 * a listener, trimmed as a player would trim them. Without a worker, add and finish decode on the
 * caller's thread. With one, add copies each packet into a bounded queue guarded by lock and
 * changed, and run pops and decodes the packets. After ending, run decodes a null packet to drain
 * the decoder. Both threads share failed: a decode error or stopWorker sets it, which ends the
 * worker and makes add refuse more packets.
 */
#include "EncodedAudioMonitor.h"

#include "FfmpegLog.h"

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cstring>

namespace
{
// Packets waiting for a decoder on its own thread: some two seconds of MP3
// or AAC, enough to ride out a stall, little memory.
constexpr std::size_t longestQueue = 64;
} // namespace

// Decoding scratch: the frame each decode receives into, a converter made on first need, and one
// float buffer per channel.
struct EncodedAudioMonitor::Conversion
{
    ~Conversion()
    {
        swr_free (&converter);
        av_frame_free (&frame);
    }

    AVFrame* frame = av_frame_alloc();
    SwrContext* converter = nullptr; // for a decoder whose samples are not planar float
    std::vector<std::vector<float>> planes;
    FfmpegLog log; // keeps the decoder's findings off the console
};

std::unique_ptr<EncodedAudioMonitor> EncodedAudioMonitor::create (const AVCodecContext& encoder, int numChannels,
                                                                  Listener listener, bool onOwnThread, std::string& error)
{
    // The encoder context is copied into the decoder by way of AVCodecParameters, so the decoder
    // sees the stream as the encoder describes it, extradata included.
    const auto* decoderCodec = avcodec_find_decoder (encoder.codec_id);
    AVCodecContext* decoder = decoderCodec != nullptr ? avcodec_alloc_context3 (decoderCodec) : nullptr;
    AVCodecParameters* parameters = avcodec_parameters_alloc();
    const bool copied = decoder != nullptr && parameters != nullptr
                        && avcodec_parameters_from_context (parameters, &encoder) >= 0
                        && avcodec_parameters_to_context (decoder, parameters) >= 0;
    avcodec_parameters_free (&parameters);

    if (copied)
    {
        decoder->thread_count = 1;
        // Packet timestamps are in the encoder's time base, so the decoder is told that base.
        decoder->pkt_timebase = encoder.time_base;
    }

    if (! copied || avcodec_open2 (decoder, decoderCodec, nullptr) < 0)
    {
        // Any decoder made here is freed whether or not it opened.
        avcodec_free_context (&decoder);
        error = "its decoder for checking cannot be set up";
        return nullptr;
    }

    std::unique_ptr<EncodedAudioMonitor> monitor (new EncodedAudioMonitor (decoder, numChannels, std::move (listener)));

    // The monitor already owns the decoder, so returning here frees it through the destructor.
    if (monitor->conversion->frame == nullptr)
    {
        error = "there is not enough memory to check it";
        return nullptr;
    }

    if (onOwnThread)
        monitor->worker = std::thread ([m = monitor.get()] { m->run(); });

    return monitor;
}

EncodedAudioMonitor::EncodedAudioMonitor (AVCodecContext* decoderToUse, int channels, Listener listenerToUse)
    : decoder (decoderToUse), numChannels (channels), listener (std::move (listenerToUse)),
      conversion (std::make_unique<Conversion>())
{
    conversion->planes.assign ((std::size_t) numChannels, {});
}

EncodedAudioMonitor::~EncodedAudioMonitor()
{
    stopWorker();

    for (auto* packet : waiting)
        av_packet_free (&packet);

    avcodec_free_context (&decoder);
}

void EncodedAudioMonitor::stopWorker()
{
    if (! worker.joinable())
        return;

    {
        const std::lock_guard<std::mutex> hold (lock);
        // Set under the lock so that the worker's wait, and any add waiting for room, see it. The
        // worker returns and leaves its queued packets for the destructor to free.
        failed = true;
    }

    changed.notify_all();
    worker.join();
}

bool EncodedAudioMonitor::add (const AVPacket& packet)
{
    // No worker: the caller's packet is decoded in place, with no copy.
    if (! worker.joinable())
        return decode (&packet);

    // A copy of its own, not a second reference to the encoder's buffer: what
    // each thread frees is then its own, and nothing is shared between them.
    AVPacket* copy = av_packet_alloc();

    // On failure of either step the copy is freed, which leaves it null.
    if (copy != nullptr
        && (av_new_packet (copy, packet.size) < 0 || av_packet_copy_props (copy, &packet) < 0))
        av_packet_free (&copy);

    if (copy != nullptr && packet.size > 0)
        std::memcpy (copy->data, packet.data, (std::size_t) packet.size);

    if (copy == nullptr)
    {
        // A missing packet would leave a gap in the decoded audio, so the worker is stopped rather
        // than fed past it.
        stopWorker();
        error = "there is not enough memory to check it";
        return false;
    }

    std::unique_lock<std::mutex> hold (lock);
    // Back-pressure: with 64 packets waiting, the encoder's thread blocks until the worker takes
    // one or fails.
    changed.wait (hold, [this] { return waiting.size() < longestQueue || failed; });

    // The packet is dropped. Any reason was set where failed was set.
    if (failed)
    {
        av_packet_free (&copy);
        return false;
    }

    waiting.push_back (copy);
    hold.unlock();
    changed.notify_all();
    return true;
}

bool EncodedAudioMonitor::finish()
{
    if (! worker.joinable())
        return decode (nullptr);

    {
        const std::lock_guard<std::mutex> hold (lock);
        // With ending set, run drains the decoder once the queue is empty.
        ending = true;
    }

    changed.notify_all();
    worker.join();
    // failed is read after join, which orders it after the worker's last write.
    return ! failed;
}

void EncodedAudioMonitor::run()
{
    for (;;)
    {
        std::unique_lock<std::mutex> hold (lock);
        changed.wait (hold, [this] { return ! waiting.empty() || ending || failed; });

        // A stop wins even over packets still queued.
        if (failed)
            return;

        AVPacket* packet = nullptr; // none left once ending: what the decoder still holds

        if (! waiting.empty())
        {
            packet = waiting.front();
            waiting.pop_front();
        }

        // Unlocked before decoding so that add can queue meanwhile; the notify wakes an add
        // waiting for room.
        hold.unlock();
        changed.notify_all();

        const bool last = packet == nullptr;
        const bool ok = decode (packet);
        // The worker owns each popped packet and frees it after decoding.
        av_packet_free (&packet);

        if (! ok)
        {
            {
                const std::lock_guard<std::mutex> again (lock);
                failed = true;
            }

            changed.notify_all();
            return;
        }

        // After the null packet the decoder is drained, so the worker ends.
        if (last)
            return;
    }
}

bool EncodedAudioMonitor::decode (const AVPacket* packet)
{
    auto& c = *conversion;
    const FfmpegLog::Scope logging (c.log);

    // One packet in (null starts the drain), then every frame ready out. EAGAIN means more input
    // is needed; EOF means fully drained.
    if (const int sent = avcodec_send_packet (decoder, packet); sent < 0)
    {
        error = "what was encoded does not decode (" + FfmpegLog::describe (sent) + ")";
        return false;
    }

    // out holds the write targets for the converter, and channels the listener's read pointers.
    std::vector<std::uint8_t*> out ((std::size_t) numChannels);
    std::vector<const float*> channels ((std::size_t) numChannels);

    for (;;)
    {
        const int received = avcodec_receive_frame (decoder, c.frame);

        if (received == AVERROR (EAGAIN) || received == AVERROR_EOF)
            return true;

        if (received < 0)
        {
            error = "what was encoded does not decode (" + FfmpegLog::describe (received) + ")";
            return false;
        }

        auto& frame = *c.frame;
        const int count = frame.nb_samples;

        for (std::size_t ch = 0; ch < c.planes.size(); ++ch)
        {
            c.planes[ch].resize ((std::size_t) count);
            out[ch] = reinterpret_cast<std::uint8_t*> (c.planes[ch].data());
        }

        // Planar float is copied. Any other format goes through a converter made from the first
        // such frame, with the same layout and rate, so exactly count samples must come out.
        if (frame.format == AV_SAMPLE_FMT_FLTP)
        {
            for (int ch = 0; ch < numChannels; ++ch)
                std::copy_n (reinterpret_cast<const float*> (frame.extended_data[ch]), count, c.planes[(std::size_t) ch].data());
        }
        else if ((c.converter == nullptr
                  && (swr_alloc_set_opts2 (&c.converter, &frame.ch_layout, AV_SAMPLE_FMT_FLTP, frame.sample_rate,
                                           &frame.ch_layout, (AVSampleFormat) frame.format, frame.sample_rate, 0, nullptr)
                          < 0
                      || swr_init (c.converter) < 0))
                 || swr_convert (c.converter, out.data(), count, (const std::uint8_t**) frame.extended_data, count) != count)
        {
            error = "what was encoded cannot be converted to float";
            return false;
        }

        // As a player plays it: from time 0 (the encoder's delay, where the
        // decoder has not cut it off itself, lies before it) and nothing past
        // the length once it is known.
        const auto pts = frame.pts != AV_NOPTS_VALUE ? frame.pts : framesHandedOn;
        // The planes already hold the samples, so the frame's buffers can be released.
        av_frame_unref (c.frame);
        // Example: pts -1105 and count 1152 give start 1105 and usable 47.
        const int start = (int) std::clamp<std::int64_t> (-pts, 0, count);
        auto usable = (std::int64_t) (count - start);

        // length stays -1 until set. Example: with end 48000, pts 47616 and count 1152, usable is
        // 384.
        if (const auto end = length.load(); end >= 0)
            usable = std::max<std::int64_t> (0, std::min<std::int64_t> (usable, end - (pts + start)));

        if (usable > 0)
        {
            for (std::size_t ch = 0; ch < channels.size(); ++ch)
                channels[ch] = c.planes[ch].data() + start;

            listener (channels.data(), (int) usable);
            framesHandedOn += usable;
        }
    }
}

#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct AVCodecContext;
struct AVPacket;

/** Decodes an encoder's packets as they are written, as a player decodes the
    file (the encoder's delay and padding cut off), and hands the samples on
    in order: the delivered audio, known while it is encoded.

    On its own thread when asked, so that decoding costs the encoder's thread
    nothing: packets then wait in a short queue (a second or two of audio), and
    the samples are handed on from that thread. */
class EncodedAudioMonitor final
{
public:
    using Listener = std::function<void (const float* const* channels, int numFrames)>;

    /** A decoder of the stream `encoder` makes (opened, its parameters set),
        or nothing and `error` set. */
    static std::unique_ptr<EncodedAudioMonitor> create (const AVCodecContext& encoder, int numChannels, Listener,
                                                        bool onOwnThread, std::string& error);

    ~EncodedAudioMonitor();

    EncodedAudioMonitor (const EncodedAudioMonitor&) = delete;
    EncodedAudioMonitor& operator= (const EncodedAudioMonitor&) = delete;

    /** A packet as the encoder made it (timestamps in the encoder's time
        base); false once decoding has failed (see getError). */
    bool add (const AVPacket& packet);

    /** The file's length in frames, once known: nothing past it is handed
        on. Set it before the encoder's last packets, which hold its padding. */
    void setLength (std::int64_t frames) noexcept { length = frames; }

    /** Decodes what is left; false when decoding failed. */
    bool finish();

    const std::string& getError() const noexcept { return error; }

private:
    EncodedAudioMonitor (AVCodecContext* decoder, int numChannels, Listener);

    bool decode (const AVPacket* packet); // null: the end
    void run();
    void stopWorker();

    AVCodecContext* decoder;
    const int numChannels;
    const Listener listener;
    struct Conversion;
    std::unique_ptr<Conversion> conversion;
    std::int64_t framesHandedOn = 0;
    std::atomic<std::int64_t> length { -1 };
    std::string error;

    // With a thread of its own: packets waiting, null once finishing.
    std::thread worker;
    std::mutex lock;
    std::condition_variable changed;
    std::deque<AVPacket*> waiting;
    bool ending = false, failed = false;
};

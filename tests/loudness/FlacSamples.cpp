#include "FlacSamples.h"

#include <FLAC/stream_decoder.h>

#include <memory>
#include <stdexcept>

namespace flacsamples
{
namespace
{
struct Decoding
{
    Audio audio;
    bool failed = false;
};

FLAC__StreamDecoderWriteStatus onFrame (const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                        const FLAC__int32* const buffer[], void* context)
{
    auto& audio = static_cast<Decoding*> (context)->audio;
    const auto channels = (std::size_t) frame->header.channels;
    const double fullScale = (double) (1L << (frame->header.bits_per_sample - 1));
    audio.channels.resize (channels);
    audio.sampleRate = frame->header.sample_rate;

    for (std::size_t channel = 0; channel < channels; ++channel)
        for (unsigned i = 0; i < frame->header.blocksize; ++i)
            audio.channels[channel].push_back ((float) (buffer[channel][i] / fullScale));

    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void onMetadata (const FLAC__StreamDecoder*, const FLAC__StreamMetadata*, void*)
{
}

void onError (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* context)
{
    static_cast<Decoding*> (context)->failed = true;
}
} // namespace

Audio read (const std::string& path)
{
    const std::unique_ptr<FLAC__StreamDecoder, void (*) (FLAC__StreamDecoder*)> decoder (FLAC__stream_decoder_new(),
                                                                                         FLAC__stream_decoder_delete);
    Decoding decoding;

    if (decoder == nullptr
        || FLAC__stream_decoder_init_file (decoder.get(), path.c_str(), onFrame, onMetadata, onError, &decoding)
               != FLAC__STREAM_DECODER_INIT_STATUS_OK
        || ! FLAC__stream_decoder_process_until_end_of_stream (decoder.get()) || decoding.failed
        || decoding.audio.channels.empty())
        throw std::runtime_error ("cannot decode " + path);

    return decoding.audio;
}
} // namespace flacsamples

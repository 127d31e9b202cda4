#include "WavFile.h"

#include <sndfile.h>

#include <cmath>
#include <memory>
#include <stdexcept>

namespace
{
struct SndfileCloser
{
    void operator() (SNDFILE* file) const noexcept { sf_close (file); }
};

using SndfileHandle = std::unique_ptr<SNDFILE, SndfileCloser>;

std::runtime_error fileError (const std::string& path, const std::string& what)
{
    return std::runtime_error (path + ": " + what);
}
} // namespace

StereoAudio WavFile::read (const std::string& path)
{
    SF_INFO info {};
    SndfileHandle file (sf_open (path.c_str(), SFM_READ, &info));

    if (file == nullptr)
        throw fileError (path, std::string ("cannot open: ") + sf_strerror (nullptr));

    if ((info.format & SF_FORMAT_TYPEMASK) != SF_FORMAT_WAV || (info.format & SF_FORMAT_SUBMASK) != SF_FORMAT_FLOAT)
        throw fileError (path, "not a 32-bit float WAV file, so it cannot be compared bit for bit");

    if (info.channels != 2)
        throw fileError (path, "has " + std::to_string (info.channels) + " channels, expected 2");

    const auto frames = (std::size_t) info.frames;
    std::vector<float> interleaved (frames * 2);

    if (sf_readf_float (file.get(), interleaved.data(), info.frames) != info.frames)
        throw fileError (path, "ends early");

    StereoAudio audio;
    audio.sampleRate = info.samplerate;
    audio.resize (frames);

    for (std::size_t i = 0; i < frames; ++i)
    {
        audio.left[i] = interleaved[2 * i];
        audio.right[i] = interleaved[2 * i + 1];
    }

    return audio;
}

void WavFile::write (const std::string& path, const StereoAudio& audio)
{
    if (audio.right.size() != audio.left.size())
        throw fileError (path, "the two channels differ in length");

    const auto rate = std::lround (audio.sampleRate);

    SF_INFO info {};
    info.samplerate = (int) rate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;

    if (rate <= 0 || (double) rate != audio.sampleRate)
        throw fileError (path, "a WAV file needs a whole, positive sample rate");

    SndfileHandle file (sf_open (path.c_str(), SFM_WRITE, &info));

    if (file == nullptr)
        throw fileError (path, std::string ("cannot create: ") + sf_strerror (nullptr));

    const auto frames = audio.numFrames();
    std::vector<float> interleaved (frames * 2);

    for (std::size_t i = 0; i < frames; ++i)
    {
        interleaved[2 * i] = audio.left[i];
        interleaved[2 * i + 1] = audio.right[i];
    }

    if (sf_writef_float (file.get(), interleaved.data(), (sf_count_t) frames) != (sf_count_t) frames)
        throw fileError (path, "write failed (disk full?)");
}

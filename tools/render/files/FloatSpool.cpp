#include "FloatSpool.h"

namespace FloatSpool
{
Writer::Writer (const juce::File& file, int channels, int maxFrames)
    : numChannels (channels), interleaved ((size_t) (channels * maxFrames))
{
    file.deleteFile();
    // Unbuffered: every write is a whole chunk already.
    stream = std::make_unique<juce::FileOutputStream> (file, 0);
}

bool Writer::write (const juce::AudioBuffer<float>& buffer, int start, int numFrames)
{
    for (int channel = 0; channel < numChannels; ++channel)
    {
        const float* samples = buffer.getReadPointer (channel, start);

        for (int i = 0; i < numFrames; ++i)
            interleaved[(size_t) (i * numChannels + channel)] = samples[i];
    }

    return stream->write (interleaved.data(), sizeof (float) * (size_t) (numFrames * numChannels));
}

bool Writer::finish()
{
    // Nothing is buffered here, and nothing is forced to the disk (the stream's
    // flush() would wait for it): only this run reads the file, from the cache.
    return stream->getStatus().wasOk();
}

Reader::Reader (const juce::File& file, int channels, int maxFrames)
    : stream (std::make_unique<juce::FileInputStream> (file)), numChannels (channels),
      interleaved ((size_t) (channels * maxFrames))
{
}

bool Reader::read (juce::AudioBuffer<float>& buffer, int start, int numFrames)
{
    const auto bytes = (int) sizeof (float) * numFrames * numChannels;

    if (stream->read (interleaved.data(), bytes) != bytes)
        return false;

    for (int channel = 0; channel < numChannels; ++channel)
    {
        float* samples = buffer.getWritePointer (channel, start);

        for (int i = 0; i < numFrames; ++i)
            samples[i] = interleaved[(size_t) (i * numChannels + channel)];
    }

    return true;
}
} // namespace FloatSpool

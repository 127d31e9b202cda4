#include "SpoolFile.h"

#include "FloatSpool.h"

namespace
{
class FileReader final : public SpooledAudio::Reader
{
public:
    FileReader (const juce::File& file, int channels, int maxFrames)
        : numChannels (channels), spool (file, channels, maxFrames)
    {
    }

    bool openedOk() const noexcept { return spool.openedOk(); }

    bool read (float* const* channels, int numFrames) override
    {
        juce::AudioBuffer<float> buffer (channels, numChannels, numFrames);
        return spool.read (buffer, 0, numFrames);
    }

private:
    const int numChannels;
    FloatSpool::Reader spool;
};
} // namespace

SpoolFile::SpoolFile (const juce::File& spoolFile, int channels) : file (spoolFile), numChannels (channels)
{
}

std::unique_ptr<SpooledAudio::Reader> SpoolFile::openReader (int maxFrames) const
{
    auto reader = std::make_unique<FileReader> (file, numChannels + 1, maxFrames);

    if (! reader->openedOk())
        return nullptr;

    return reader;
}

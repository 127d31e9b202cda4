#include "DeliveredLoudness.h"

#include "CompressedDecoder.h"

#include <memory>
#include <vector>

DeliveredLoudness::Result DeliveredLoudness::check (const juce::File& file, const Expected& expected, bool measure)
{
    std::string problem;
    const auto decoder = CompressedDecoder::open (file.getFullPathName().toStdString(), problem);

    if (decoder == nullptr)
        return { std::nullopt, "the written file does not read back (" + juce::String (problem) + "; is the disk full?)" };

    const int numChannels = decoder->getNumChannels();

    if (numChannels != expected.numChannels || decoder->getSampleRate() != expected.sampleRate)
        return { std::nullopt, "the written file does not read back as what was written" };

    std::unique_ptr<LoudnessMeter> meter;

    if (measure && LoudnessMeter::checkFormat (numChannels, expected.sampleRate).empty())
        meter = std::make_unique<LoudnessMeter> (numChannels, expected.sampleRate);

    constexpr int blockFrames = 16384;
    std::vector<std::vector<float>> blocks ((size_t) numChannels, std::vector<float> (blockFrames));
    std::vector<float*> channels;

    for (auto& block : blocks)
        channels.push_back (block.data());

    juce::int64 frames = 0;

    for (;;)
    {
        const auto got = decoder->read (channels.data(), blockFrames);

        if (got < 0)
            return { std::nullopt, "the written file does not read back (" + juce::String (decoder->getError()) + ")" };

        if (got == 0)
            break;

        if (meter != nullptr)
            meter->addChannels (channels.data(), (size_t) got);

        frames += got;
    }

    if (frames != expected.frames)
        return { std::nullopt, "the written file decodes to " + juce::String (frames) + " frames, not the "
                                   + juce::String (expected.frames) + " written" };

    Result result;

    if (meter != nullptr)
        result.measurement = meter->measure();

    return result;
}

DeliveredLoudness::Result DeliveredLoudness::checkPackets (const juce::File& file, const Expected& expected,
                                                           const CompressedEncoder::WrittenPackets& written)
{
    std::string problem;
    const auto decoder = CompressedDecoder::open (file.getFullPathName().toStdString(), problem);

    if (decoder == nullptr)
        return { std::nullopt, "the written file does not read back (" + juce::String (problem) + "; is the disk full?)" };

    if (decoder->getNumChannels() != expected.numChannels || decoder->getSampleRate() != expected.sampleRate)
        return { std::nullopt, "the written file does not read back as what was written" };

    CompressedEncoder::WrittenPackets read;

    if (! decoder->readPackets (read.count, read.checksum))
        return { std::nullopt, "the written file does not read back (" + juce::String (decoder->getError()) + ")" };

    if (! (read == written))
        return { std::nullopt, "the written file holds " + juce::String (read.count) + " packets, not the "
                                   + juce::String (written.count) + " written, or not as written" };

    return {};
}

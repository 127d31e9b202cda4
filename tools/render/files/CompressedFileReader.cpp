/*
 * Opens a compressed file twice through CompressedDecoder. The first decoder reads to the end so
 * that the length and any damage are known before the file is accepted; the second is kept and
 * read forward only. readSamples insists on consecutive reads and decodes straight into the
 * caller's float channels. finish then checks that the second pass ends exactly where the first
 * did, and any mismatch becomes an error that sticks.
 */
#include "CompressedFileReader.h"

#include <vector>

// No input stream is handed to the base class: all reading goes through the decoder.
CompressedFileReader::CompressedFileReader (std::unique_ptr<CompressedDecoder> source, juce::int64 length)
    : juce::AudioFormatReader (nullptr, source->getContainerName() + " " + source->getCodecName()),
      decoder (std::move (source))
{
    sampleRate = decoder->getSampleRate();
    numChannels = (unsigned int) decoder->getNumChannels();
    // 32 bits with the float flag: the int buffers readSamples is given carry float bits.
    bitsPerSample = 32;
    usesFloatingPointData = true;
    lengthInSamples = length;
}

std::unique_ptr<CompressedFileReader> CompressedFileReader::open (const juce::File& file, juce::String& error)
{
    const auto path = file.getFullPathName().toStdString();
    std::string problem;

    // The first pass finds the length and any damage; the second is read.
    auto counting = CompressedDecoder::open (path, problem);

    if (counting == nullptr)
    {
        error = problem;
        return {};
    }

    // A negative count is a failure, described by the counting decoder's error.
    const auto length = counting->countToEnd();

    if (length < 0)
    {
        error = counting->getError();
        return {};
    }

    // Opening again can fail only if the file changed after the first pass succeeded.
    auto reading = CompressedDecoder::open (path, problem);

    if (reading == nullptr)
    {
        error = "it changed while it was read (" + problem + ")";
        return {};
    }

    return std::unique_ptr<CompressedFileReader> (new CompressedFileReader (std::move (reading), length));
}

bool CompressedFileReader::readSamples (int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer,
                                        juce::int64 startSampleInFile, int numSamples)
{
    // The renderer reads in order only; the decoder cannot go back.
    if (error.isNotEmpty() || startSampleInFile != position || numSamples < 0
        || numSamples > lengthInSamples - startSampleInFile)
    {
        // An earlier error is kept. Any other refusal, including a read past the end (position 900
        // of 1000 asking for 200), gets this message.
        if (error.isEmpty())
            error = "it was not read in order";

        return false;
    }

    const int channels = (int) numChannels;
    std::vector<float*> targets ((size_t) channels);
    std::vector<std::vector<float>> spare;

    for (int c = 0; c < channels; ++c)
    {
        // The decoder fills every channel, so a channel the caller has no buffer for decodes into
        // a spare one of numSamples floats.
        if (c < numDestChannels && destSamples[c] != nullptr)
        {
            targets[(size_t) c] = reinterpret_cast<float*> (destSamples[c]) + startOffsetInDestBuffer;
        }
        else
        {
            spare.emplace_back ((size_t) numSamples);
            targets[(size_t) c] = spare.back().data();
        }
    }

    for (int done = 0; done < numSamples;)
    {
        // Each pass moves the pointers on by what is already done, so a short read continues where
        // the last one stopped.
        std::vector<float*> at (targets);

        for (auto& pointer : at)
            pointer += done;

        const auto got = decoder->read (at.data(), numSamples - done);

        // Zero before numSamples are done means the file now ends sooner than the first pass
        // counted.
        if (got <= 0)
        {
            error = got < 0 ? juce::String (decoder->getError())
                            : juce::String ("it is damaged: it decodes shorter than it did when it was opened");
            return false;
        }

        done += (int) got;
    }

    // position only advances on a full read, which keeps the next call's order check exact.
    position += numSamples;
    return true;
}

bool CompressedFileReader::finish()
{
    if (error.isNotEmpty())
        return false;

    // One frame into one scratch float shared by every channel: a positive result means extra
    // audio, a negative one a decoder error.
    std::vector<float> spare (numChannels);
    std::vector<float*> channels (numChannels, spare.data());

    if (decoder->read (channels.data(), 1) != 0)
        error = decoder->getError().empty() ? juce::String ("it is damaged: it decodes longer than it did when it was opened")
                                            : juce::String (decoder->getError());

    return error.isEmpty();
}

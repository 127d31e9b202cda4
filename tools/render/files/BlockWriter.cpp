#include "BlockWriter.h"

BlockWriter::BlockWriter (juce::AudioFormatWriter& writerToUse, bool isFloat, int bitsPerSample, int numChannels,
                          int maxBlockSize, bool withDither)
    : writer (writerToUse), floatingPoint (isFloat),
      rounding (isFloat ? 0 : numChannels, bitsPerSample, withDither && ! isFloat),
      integers ((size_t) numChannels, std::vector<int> ((size_t) maxBlockSize)), samplePointers ((size_t) numChannels)
{
    // The writer takes a null-terminated list of channels.
    for (auto& channel : integers)
    {
        channelPointers.push_back (channel.data());
        integerPointers.push_back (channel.data());
    }

    channelPointers.push_back (nullptr);
}

bool BlockWriter::write (juce::AudioBuffer<float>& buffer, int start, int numSamples)
{
    if (floatingPoint)
        return writer.writeFromAudioSampleBuffer (buffer, start, numSamples);

    for (size_t channel = 0; channel < samplePointers.size(); ++channel)
        samplePointers[channel] = buffer.getWritePointer ((int) channel, start);

    rounding.round (samplePointers.data(), numSamples, integerPointers.data());
    return writer.write (channelPointers.data(), numSamples);
}

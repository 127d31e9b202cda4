#pragma once

#include "SampleRounding.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <vector>

/** Writes the renderer's blocks into a file. Float files take the floats as
    they are. Integer files get each sample rounded to the file's own step,
    1 / 2^(bits - 1) (see SampleRounding), so that a sample read from an
    integer file comes back as the same integer: the framework's own conversion scales by 2^(bits - 1) - 1
    and moves large values by one step. With dither, TPDF dither of +-1 step
    goes in before the rounding, except into exact zeros, so digital silence
    stays silent. The block is left holding what the file holds (rounded, as
    floats). */
class BlockWriter final
{
public:
    BlockWriter (juce::AudioFormatWriter& writer, bool isFloat, int bitsPerSample, int numChannels, int maxBlockSize,
                 bool withDither);

    /** Writes numSamples (at most maxBlockSize) of each channel from `start`;
        false when the writer fails. */
    bool write (juce::AudioBuffer<float>& buffer, int start, int numSamples);

private:
    juce::AudioFormatWriter& writer;
    const bool floatingPoint;
    SampleRounding rounding; // the same dither for every render of the same file
    std::vector<std::vector<int>> integers;
    std::vector<const int*> channelPointers;
    std::vector<int*> integerPointers;
    std::vector<float*> samplePointers;
};

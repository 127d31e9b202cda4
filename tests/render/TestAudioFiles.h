#pragma once

// Audio files made byte by byte for the renderer's tests, in every sample format
// the readers meet, including those the framework's writers cannot write
// (32-bit integer WAV and AIFF, 64-bit float, FLAC of any depth).

#include <juce_audio_formats/juce_audio_formats.h>

#include <vector>

namespace testfiles
{
/** Per channel, integer samples right-aligned in `bits`: every step next to both
    ends of the range, zero, then a pseudo-random walk over the whole range. */
std::vector<std::vector<int>> integerSamples (int numChannels, int bits, int numFrames);

/** Per channel, floats a 32-bit float file can hold and the processor takes
    unchanged: up to ±20 (its input limits), tiny, denormal, negative zero and
    NaN among ordinary values. */
std::vector<std::vector<float>> floatSamples (int numChannels, int numFrames);

/** Interleaved integer sample bytes: little or big-endian; WAV's 8-bit samples
    are unsigned, AIFF's signed. */
juce::MemoryBlock integerBytes (const std::vector<std::vector<int>>& samples, int bits, bool bigEndian, bool unsignedEightBit);

/** Interleaved 32-bit float bytes, or 64-bit doubles holding the same values. */
juce::MemoryBlock floatBytes (const std::vector<std::vector<float>>& samples, int bits, bool bigEndian);

/** A RIFF WAVE file: a 16-byte "fmt " chunk with this format tag (1 PCM,
    3 float), any `extraChunks`, then a "data" chunk holding `data`. */
juce::MemoryBlock wavFile (int formatTag, int bits, int numChannels, int sampleRate, const juce::MemoryBlock& data,
                           const juce::MemoryBlock& extraChunks = {});

/** One little-endian RIFF chunk, padded to even length. */
juce::MemoryBlock riffChunk (const char* id, const juce::MemoryBlock& body);

/** An AIFF file, or AIFF-C when `compression` ("NONE", "sowt", "fl32", "fl64")
    is given, whose COMM chunk declares `numFrames`; any `extraChunks` go
    between the COMM and SSND chunks. */
juce::MemoryBlock aiffFile (const char* compression, int bits, int numChannels, int sampleRate, int numFrames,
                            const juce::MemoryBlock& data, const juce::MemoryBlock& extraChunks = {});

/** One big-endian IFF chunk (AIFF), padded to even length. */
juce::MemoryBlock iffChunk (const char* id, const juce::MemoryBlock& body);

/** Appends an integer of numBytes bytes. */
void appendInteger (juce::MemoryBlock& block, juce::uint64 value, int numBytes, bool bigEndian);

/** Encodes a FLAC file of any depth libFLAC writes (4 to 32 bits), with an MD5. */
bool writeFlac (const juce::File& file, const std::vector<std::vector<int>>& samples, int bits, int sampleRate);

/** Encodes an Ogg Vorbis file through the framework's writer. */
bool writeOggVorbis (const juce::File& file, const std::vector<std::vector<float>>& samples, int sampleRate);
} // namespace testfiles

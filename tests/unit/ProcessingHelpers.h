#pragma once

#include "PluginProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstring>
#include <random>
#include <vector>

namespace testing_helpers
{
/** A float's bit pattern, for comparisons that tell -0 from +0 and NaN from NaN. */
inline std::uint32_t bitsOf (float x)
{
    std::uint32_t bits;
    std::memcpy (&bits, &x, sizeof (bits));
    return bits;
}

/** Mode values as the knob and the renderer set them. */
inline constexpr float bypassValue = 0.0f;
inline constexpr float gentleValue = 1.0f / 9.0f;
inline constexpr float mediumValue = 2.0f / 9.0f;
inline constexpr float powerfulValue = 1.0f / 3.0f;

/** Two channels of audio, kept apart. */
struct StereoSignal
{
    std::vector<float> left, right;
    size_t size() const { return left.size(); }
};

/** Speech-like test material: noise bursts with a slow envelope, pauses of
    silence and a few loud peaks. Deterministic. */
inline StereoSignal makeSpeechLikeSignal (size_t numSamples, unsigned seed = 1)
{
    std::mt19937 random (seed);
    std::normal_distribution<float> noise (0.0f, 1.0f);
    StereoSignal signal { std::vector<float> (numSamples), std::vector<float> (numSamples) };

    for (size_t i = 0; i < numSamples; ++i)
    {
        const double t = (double) i / 48000.0;
        const double syllables = 0.5 + 0.5 * std::sin (2.0 * 3.14159265358979 * 4.0 * t);
        const double phrase = std::fmod (t, 2.0) < 1.4 ? 1.0 : 0.0; // pauses between phrases
        const double level = (std::fmod (t, 5.0) < 2.5 ? 0.05 : 0.5) * syllables * phrase;
        const float common = noise (random);
        signal.left[i] = (float) (level * (0.8 * common + 0.2 * noise (random)));
        signal.right[i] = (float) (level * (0.7 * common + 0.3 * noise (random)));
    }

    return signal;
}

/** Prepares a processor the way the renderer and hosts do. */
inline void prepare (OrvantaAudioProcessor& processor, float modeValue, double sampleRate = 48000.0,
                     int blockSize = 512, int numChannels = 2)
{
    processor.setPlayConfigDetails (numChannels, numChannels, sampleRate, blockSize);
    processor.getModeParameter().setValueNotifyingHost (modeValue);
    processor.prepareToPlay (sampleRate, blockSize);
}

/** Runs the signal through processBlock in blocks of `blockSize`, in place. */
inline void processInBlocks (juce::AudioProcessor& processor, StereoSignal& signal, int blockSize)
{
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> buffer (2, blockSize);

    for (size_t start = 0; start < signal.size(); start += (size_t) blockSize)
    {
        const int n = (int) std::min ((size_t) blockSize, signal.size() - start);
        buffer.setSize (2, n, false, false, true);
        buffer.copyFrom (0, 0, signal.left.data() + start, n);
        buffer.copyFrom (1, 0, signal.right.data() + start, n);
        processor.processBlock (buffer, midi);
        std::memcpy (signal.left.data() + start, buffer.getReadPointer (0), sizeof (float) * (size_t) n);
        std::memcpy (signal.right.data() + start, buffer.getReadPointer (1), sizeof (float) * (size_t) n);
    }
}

/** A whole signal through a fresh processor in one mode. */
inline StereoSignal render (const StereoSignal& input, float modeValue, int blockSize = 512, double sampleRate = 48000.0)
{
    OrvantaAudioProcessor processor;
    prepare (processor, modeValue, sampleRate, blockSize);
    StereoSignal output = input;
    processInBlocks (processor, output, blockSize);
    return output;
}

/** A stereo audio file's two channels; empty when it cannot be read. */
inline StereoSignal readAudioFile (const char* path, double& sampleRate)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (juce::File (path)));

    if (reader == nullptr)
        return {};

    sampleRate = reader->sampleRate;
    juce::AudioBuffer<float> buffer (2, (int) reader->lengthInSamples);
    reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);

    return { { buffer.getReadPointer (0), buffer.getReadPointer (0) + buffer.getNumSamples() },
             { buffer.getReadPointer (1), buffer.getReadPointer (1) + buffer.getNumSamples() } };
}

/** Bitwise equality, so that NaN equals NaN and -0 differs from +0. */
inline bool sameBits (float a, float b)
{
    return std::memcmp (&a, &b, sizeof (float)) == 0;
}

/** Index of the first sample whose bits differ, or -1. */
inline long firstDifference (const std::vector<float>& a, const std::vector<float>& b)
{
    if (a.size() != b.size())
        return 0;

    for (size_t i = 0; i < a.size(); ++i)
        if (! sameBits (a[i], b[i]))
            return (long) i;

    return -1;
}
} // namespace testing_helpers

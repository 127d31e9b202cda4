#include "FileLoudness.h"

namespace
{
// Frames read at a time: large enough to read quickly, small enough that memory
// does not depend on the file.
constexpr int readBlockSize = 16384;
} // namespace

FileLoudness::Result FileLoudness::measure (const juce::File& file, const juce::String& name)
{
    juce::String error;
    const auto input = AudioInput::open (file, error);

    if (input == nullptr)
        return { std::nullopt, "cannot read " + name + ": " + error };

    if (const auto refusal = LoudnessMeter::checkFormat (input->getNumChannels(), input->getSampleRate()); ! refusal.empty())
        return { std::nullopt, "cannot measure " + name + ": " + juce::String (refusal) };

    LoudnessMeter meter (input->getNumChannels(), input->getSampleRate());

    if (! measure (*input, meter))
        return { std::nullopt, "cannot read " + name + ": " + input->getError() };

    return { meter.measure(), {} };
}

bool FileLoudness::measure (AudioInput& input, LoudnessMeter& meter)
{
    const int numChannels = input.getNumChannels();
    juce::AudioBuffer<float> buffer (numChannels, readBlockSize);

    for (auto left = input.getLengthInSamples(); left > 0;)
    {
        const int numSamples = (int) juce::jmin ((juce::int64) readBlockSize, left);

        if (! input.read (buffer, numSamples))
            return false;

        meter.addChannels (buffer.getArrayOfReadPointers(), (size_t) numSamples);
        left -= numSamples;
    }

    return input.finish();
}

#include "AudioWriterFactory.h"

#include <unordered_map>

std::unique_ptr<juce::AudioFormatWriter> createAudioWriter (juce::AudioFormat& format,
                                                            std::unique_ptr<juce::OutputStream> stream,
                                                            double sampleRate,
                                                            int numChannels,
                                                            int bitsPerSample,
                                                            const juce::StringPairArray& metadata,
                                                            int qualityOptionIndex)
{
    if (stream == nullptr)
        return nullptr;

   #if JUCE_MAJOR_VERSION >= 8
    std::unordered_map<juce::String, juce::String> values;

    for (int i = 0; i < metadata.size(); ++i)
        values[metadata.getAllKeys()[i]] = metadata.getAllValues()[i];

    const auto options = juce::AudioFormatWriterOptions{}
                             .withSampleRate (sampleRate)
                             .withNumChannels (numChannels)
                             .withBitsPerSample (bitsPerSample)
                             .withMetadataValues (values)
                             .withQualityOptionIndex (qualityOptionIndex);

    // Moves the stream into the writer when it succeeds.
    return format.createWriterFor (stream, options);
   #else
    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.get(), sampleRate,
                                                                             (unsigned int) numChannels, bitsPerSample,
                                                                             metadata, qualityOptionIndex));

    if (writer != nullptr)
        stream.release(); // the writer owns it now

    return writer;
   #endif
}

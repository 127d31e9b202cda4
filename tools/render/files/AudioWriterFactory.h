#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

/** A writer for `format` that owns `stream`, or nullptr when the format cannot
    write what is asked (the stream is then closed). The one place that knows how
    each framework version creates a writer. */
std::unique_ptr<juce::AudioFormatWriter> createAudioWriter (juce::AudioFormat& format,
                                                            std::unique_ptr<juce::OutputStream> stream,
                                                            double sampleRate,
                                                            int numChannels,
                                                            int bitsPerSample,
                                                            const juce::StringPairArray& metadata = {},
                                                            int qualityOptionIndex = 0);

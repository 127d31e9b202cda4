#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <ctime>
#include <map>
#include <memory>

namespace quorvel::SettingsDocument
{
/** Attributes carried from one load to the next save, ordered by name. */
using AttributeMap = std::map<juce::String, juce::String>;

/** Stores plugin, pluginversion, date_modified, daw, samplerate and username. */
void refreshDescriptiveAttributes (AttributeMap& attributes, double sampleRate);

/** The settings element: each parameter that has an ID (removed from
    `attributes`), then every entry of `attributes` in name order. */
std::unique_ptr<juce::XmlElement> create (const juce::Array<juce::AudioProcessorParameter*>& parameters,
                                          AttributeMap& attributes);

/** Applies a block written by copyXmlToBinary(create(...)): sets every parameter
    that has an ID without notifying anyone, and replaces `attributes` with the
    loaded ones. Returns false, changing nothing, for a block that is not such a
    document (too short, wrong magic, empty, not UTF-8, not well-formed, carrying
    a DTD or nested too deep, or a root element that is not "settings"). */
bool apply (const void* data,
            int sizeInBytes,
            const juce::Array<juce::AudioProcessorParameter*>& parameters,
            AttributeMap& attributes);

/** "%.4f" of the value with a point as decimal separator, whatever the C locale. */
juce::String formatValue (float value);

/** The end of the host's executable path that names the host: the last
    ceil(n/2) of its n components, at least the last one. */
juce::String hostTail (const juce::String& hostPath);

/** A moment as UTC "YYYY-MM-DDThh:mm:ssZ". */
juce::String formatUtcTime (std::time_t moment);
} // namespace quorvel::SettingsDocument

#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <ctime>
#include <map>
#include <memory>

namespace quorvel::SettingsDocument
{
/** Attributes carried from one load to the next save, ordered by name. */
using AttributeMap = std::map<juce::String, juce::String>;

/** What a load carries over at most, besides the parameters and the six
    descriptive attributes: further attributes are dropped (the parameters are
    still applied). Far beyond any real document, and small enough that a hostile
    one cannot make saving slow or the project large. */
constexpr size_t maxCarriedAttributes = 256;
constexpr size_t maxCarriedBytes = 65536; // names and values, UTF-8

/** Stores plugin, pluginversion, date_modified, daw, samplerate and username. */
void refreshDescriptiveAttributes (AttributeMap& attributes, double sampleRate);

/** The settings element: each parameter that has an ID, then every entry of
    `attributes` in name order, except those named like a parameter. */
std::unique_ptr<juce::XmlElement> create (const juce::Array<juce::AudioProcessorParameter*>& parameters,
                                          const AttributeMap& attributes);

/** Applies a block written by copyXmlToBinary(create(...)): sets every parameter
    that has an ID without notifying anyone, and replaces `attributes` with the
    loaded ones (within the limits above). Returns false, changing nothing, for a
    block that is not such a document (too short, wrong magic, empty, not UTF-8,
    refused by SettingsDocumentReader, or a root element that is not "settings"). */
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

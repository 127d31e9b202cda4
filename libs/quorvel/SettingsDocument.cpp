#include "quorvel/SettingsDocument.h"

#include "platform/HostEnvironment.h"
#include "quorvel/ParametersWithID.h"
#include "quorvel/SettingsDocumentReader.h"

#include <charconv>

namespace quorvel::SettingsDocument
{
namespace
{
    constexpr juce::uint32 binaryMagic = 0x21324356; // what copyXmlToBinary writes

    // The framework's tag-name comparison: any case, or exact after a namespace.
    bool isSettingsElementName (const juce::String& name)
    {
        return name.equalsIgnoreCase ("settings") || name.fromLastOccurrenceOf (":", false, false) == "settings";
    }

    // Names every save writes afresh: they never count against the limits.
    const char* const descriptiveNames[] = { "plugin", "pluginversion", "date_modified", "daw", "samplerate", "username" };

    // Keeps the loaded attributes within the limits, the first ones in document
    // order first. Parameters and descriptive attributes are replaced at the next
    // save and always kept, so what one save writes, the next load keeps whole.
    void carryOver (const std::vector<std::pair<juce::String, juce::String>>& loaded,
                    const juce::StringArray& parameterIDs,
                    AttributeMap& attributes)
    {
        size_t carriedCount = 0;
        size_t carriedBytes = 0;

        for (const auto& [name, value] : loaded)
        {
            if (name.isEmpty() || value.isEmpty())
                continue;

            auto isExempt = [&name = name, &parameterIDs]
            {
                if (parameterIDs.contains (name))
                    return true;

                for (const auto* descriptive : descriptiveNames)
                    if (name == descriptive)
                        return true;

                return false;
            };

            if (isExempt())
            {
                attributes[name] = value;
                continue;
            }

            const size_t bytes = name.getNumBytesAsUTF8() + value.getNumBytesAsUTF8();
            const auto existing = attributes.find (name);

            if (existing != attributes.end())
            {
                // A name given twice keeps its last value, if that still fits.
                const size_t replaced = carriedBytes - name.getNumBytesAsUTF8() - existing->second.getNumBytesAsUTF8() + bytes;

                if (replaced <= maxCarriedBytes)
                {
                    existing->second = value;
                    carriedBytes = replaced;
                }
            }
            else if (carriedCount < maxCarriedAttributes && carriedBytes + bytes <= maxCarriedBytes)
            {
                attributes.emplace (name, value);
                ++carriedCount;
                carriedBytes += bytes;
            }
        }
    }
} // namespace

void refreshDescriptiveAttributes (AttributeMap& attributes, double sampleRate)
{
    attributes["plugin"] = JucePlugin_Name;
    attributes["pluginversion"] = juce::String (QUORVEL_PRODUCT_VERSION);
    attributes["date_modified"] = formatUtcTime (std::time (nullptr));
    attributes["daw"] = hostTail (quorvel::platform::hostApplicationPath());
    attributes["samplerate"] = juce::String ((juce::int64) sampleRate);
    attributes["username"] = quorvel::platform::userFullName();
}

std::unique_ptr<juce::XmlElement> create (const juce::Array<juce::AudioProcessorParameter*>& parameters,
                                          const AttributeMap& attributes)
{
    auto element = std::make_unique<juce::XmlElement> ("settings");
    juce::StringArray parameterIDs;

    forEachParameterWithID (parameters, [&] (juce::AudioProcessorParameterWithID& parameter)
    {
        element->setAttribute (parameter.paramID, formatValue (parameter.getValue()));
        parameterIDs.add (parameter.paramID);
    });

    for (const auto& [name, value] : attributes)
        if (! parameterIDs.contains (name))
            element->setAttribute (name, value);

    return element;
}

bool apply (const void* data,
            int sizeInBytes,
            const juce::Array<juce::AudioProcessorParameter*>& parameters,
            AttributeMap& attributes)
{
    if (data == nullptr || sizeInBytes <= 8)
        return false;

    const auto* bytes = static_cast<const char*> (data);

    if (juce::ByteOrder::littleEndianInt (bytes) != binaryMagic)
        return false;

    const auto declaredLength = (juce::int32) juce::ByteOrder::littleEndianInt (bytes + 4);

    if (declaredLength <= 0)
        return false;

    // A length word larger than the block is read up to the block's end.
    const auto* text = bytes + 8;
    auto textLength = (size_t) juce::jmin ((juce::int64) declaredLength, (juce::int64) sizeInBytes - 8);

    // The text ends at its terminating zero, if it has one.
    for (size_t i = 0; i < textLength; ++i)
        if (text[i] == 0)
            textLength = i;

    if (textLength == 0 || ! juce::CharPointer_UTF8::isValidString (text, (int) textLength))
        return false;

    const auto element = SettingsDocumentReader::readRootElement (text, textLength);

    if (! element || ! isSettingsElementName (element->name))
        return false;

    juce::StringArray parameterIDs;

    forEachParameterWithID (parameters, [&] (juce::AudioProcessorParameterWithID& parameter)
    {
        parameterIDs.add (parameter.paramID);
        float value = parameter.getValue();

        // The first attribute of exactly that name counts.
        for (const auto& [name, written] : element->attributes)
        {
            if (name == parameter.paramID)
            {
                value = (float) written.getDoubleValue();
                break;
            }
        }

        // NaN fails both comparisons and reads as 0.
        value = value > 0.0f ? (value < 1.0f ? value : 1.0f) : 0.0f;
        parameter.setValue (value);
    });

    attributes.clear();
    carryOver (element->attributes, parameterIDs, attributes);
    return true;
}

juce::String formatValue (float value)
{
    // std::to_chars gives what printf's "%.4f" gives in the C locale, and never
    // a comma, whatever locale the host has set.
    char text[64] = {};
    const auto result = std::to_chars (text, text + sizeof (text) - 1, (double) value, std::chars_format::fixed, 4);

    if (result.ec != std::errc())
        return "0.0000";

    return juce::String (text, (size_t) (result.ptr - text));
}

juce::String hostTail (const juce::String& hostPath)
{
    auto path = hostPath.replaceCharacter ('\\', '/');

    juce::StringArray components;
    int start = 0;

    // A leading "/" gives an empty first component, "//" an empty one between;
    // a trailing "/" adds nothing.
    while (start < path.length())
    {
        const int slash = path.indexOfChar (start, '/');

        if (slash < 0)
        {
            components.add (path.substring (start));
            break;
        }

        components.add (path.substring (start, slash));
        start = slash + 1;
    }

    const int n = components.size();
    const int first = juce::jmax (1, juce::jmin (n / 2, n - 1));

    if (first >= n)
        return {};

    return components.joinIntoString ("/", first, n - first);
}

juce::String formatUtcTime (std::time_t moment)
{
    std::tm broken {};
   #if JUCE_WINDOWS
    gmtime_s (&broken, &moment);
   #else
    gmtime_r (&moment, &broken);
   #endif

    char text[32] = {};
    std::strftime (text, sizeof (text), "%Y-%m-%dT%H:%M:%SZ", &broken);
    return text;
}
} // namespace quorvel::SettingsDocument

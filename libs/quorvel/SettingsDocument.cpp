#include "quorvel/SettingsDocument.h"

#include "platform/HostEnvironment.h"
#include "quorvel/ParametersWithID.h"

#include <charconv>
#include <cstring>

namespace quorvel::SettingsDocument
{
namespace
{
    constexpr juce::uint32 binaryMagic = 0x21324356; // what copyXmlToBinary writes
    constexpr int maximumNesting = 32;               // the document itself has no children


    // A reference the framework's parser reads safely: &amp; &quot; &apos; &lt;
    // &gt; or a character number from 1 to 0x10FFFF, terminated by ';'. The parser
    // mishandles anything else: an unknown entity is parsed again as markup from a
    // copy, and a number that is cut off or runs into the end makes it step past
    // the end of its text. A settings document never needs more than these.
    size_t lengthOfSafeReference (const char* text, size_t available)
    {
        for (const char* named : { "&amp;", "&quot;", "&apos;", "&lt;", "&gt;" })
        {
            const size_t namedLength = std::strlen (named);

            if (available >= namedLength && std::memcmp (text, named, namedLength) == 0)
                return namedLength;
        }

        if (available < 4 || text[1] != '#')
            return 0;

        const bool hex = text[2] == 'x' || text[2] == 'X';
        const size_t firstDigit = hex ? 3 : 2;
        const size_t maxDigits = hex ? 6 : 7;
        juce::int64 code = 0;
        size_t i = firstDigit;

        for (; i < available && i < firstDigit + maxDigits; ++i)
        {
            const int digit = hex ? juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char) text[i])
                                  : (text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : -1);

            if (digit < 0)
                break;

            code = code * (hex ? 16 : 10) + digit;
        }

        if (i == firstDigit || i >= available || text[i] != ';' || code < 1 || code > 0x10ffff)
            return 0;

        return i + 1;
    }

    bool onlyWhitespaceBefore (const char* text, size_t position)
    {
        for (size_t i = 0; i < position; ++i)
            if (! juce::CharacterFunctions::isWhitespace ((juce::juce_wchar) (unsigned char) text[i]))
                return false;

        return true;
    }

    // The parser also follows nested elements by recursion and expands DTD
    // entities without limit; neither belongs in a settings document, so a text
    // that could reach them is refused before parsing. The depth count may
    // over-estimate (it does not understand comments), which only refuses more.
    bool looksSafeToParse (const char* text, size_t length)
    {
        int depth = 0;

        for (size_t i = 0; i < length; ++i)
        {
            if (text[i] == '&')
            {
                const size_t referenceLength = lengthOfSafeReference (text + i, length - i);

                if (referenceLength == 0)
                    return false;

                i += referenceLength - 1;
            }
            else if (text[i] == '<' && i + 1 < length)
            {
                const char next = text[i + 1];

                // Only the XML declaration, at the very start, may be a processing
                // instruction: the parser loops for ever on one that is followed
                // by text inside an element.
                if (next == '?' && ! onlyWhitespaceBefore (text, i))
                    return false;

                if (next == '!' && i + 2 < length && juce::CharacterFunctions::isLetter ((juce::juce_wchar) (unsigned char) text[i + 2]))
                    return false; // <!DOCTYPE, <!ENTITY, <!ELEMENT ...

                if (next == '/')
                    --depth;
                else if (next != '?' && next != '!' && ++depth > maximumNesting)
                    return false;
            }
            else if (text[i] == '/' && i + 1 < length && text[i + 1] == '>')
            {
                --depth;
            }
        }

        return true;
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
                                          AttributeMap& attributes)
{
    auto element = std::make_unique<juce::XmlElement> ("settings");

    forEachParameterWithID (parameters, [&] (juce::AudioProcessorParameterWithID& parameter)
    {
        element->setAttribute (parameter.paramID, formatValue (parameter.getValue()));
        attributes.erase (parameter.paramID);
    });

    for (const auto& [name, value] : attributes)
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

    if (textLength == 0
        || ! juce::CharPointer_UTF8::isValidString (text, (int) textLength)
        || ! looksSafeToParse (text, textLength))
        return false;

    const auto element = juce::XmlDocument::parse (juce::String::fromUTF8 (text, (int) textLength));

    if (element == nullptr || ! element->hasTagName ("settings"))
        return false;

    forEachParameterWithID (parameters, [&] (juce::AudioProcessorParameterWithID& parameter)
    {
        float value = parameter.getValue();

        // getStringAttribute finds the first attribute of that exact name.
        if (element->hasAttribute (parameter.paramID))
            value = (float) element->getStringAttribute (parameter.paramID).getDoubleValue();

        // NaN fails both comparisons and reads as 0.
        value = value > 0.0f ? (value < 1.0f ? value : 1.0f) : 0.0f;
        parameter.setValue (value);
    });

    attributes.clear();

    for (int i = 0; i < element->getNumAttributes(); ++i)
    {
        const auto name = element->getAttributeName (i);
        const auto value = element->getAttributeValue (i);

        if (name.isNotEmpty() && value.isNotEmpty())
            attributes[name] = value;
    }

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

#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <utility>
#include <vector>

namespace quorvel
{
/** Reads the root element of a settings document: its name and its attributes,
    in document order, with their character references resolved.

    A settings document is one element with attributes. Whatever a document brings
    inside that element is checked for well-formedness and then ignored, so it is
    walked once, in a loop, never by recursion: no arrangement of characters can
    make the reader go deep or slow. Every part of the text is visited a bounded
    number of times, so reading is linear in its length.

    Refused (nothing returned): text that is not well-formed XML, a DTD (entity
    definitions expand without limit), a processing instruction after the XML
    declaration, a character reference other than &amp; &quot; &apos; &lt; &gt; or
    a number naming a Unicode character that is not a surrogate, and anything but
    white space and comments after the root element. The text must be valid UTF-8;
    the caller checks that.
*/
struct SettingsDocumentReader
{
    struct Element
    {
        juce::String name;
        std::vector<std::pair<juce::String, juce::String>> attributes;
    };

    static std::optional<Element> readRootElement (const char* text, size_t length);
};
} // namespace quorvel

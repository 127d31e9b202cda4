/*
 * Reads the root element of a settings document in one forward pass. readRootElement drives a
 * Scanner, which holds a single position into a string_view. Every read method moves that position
 * forward and returns false on malformed text, and the caller then gives up with nullopt.
 * Attribute values are built up as UTF-8 in a std::string, with references resolved through
 * readReference and appendUtf8, and only then turned into juce::String. The root's content is
 * walked with a depth counter rather than recursion, so it is checked but never stored.
 */
#include "quorvel/SettingsDocumentReader.h"

#include <cstring>
#include <string>
#include <string_view>

namespace quorvel
{
namespace
{
    bool isSpace (char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

    // The characters the framework's own parser takes in a name. A name beyond
    // them would load here and be saved, but could not be read back by that
    // parser (earlier versions of the plug-in, tools), so it is not a name.
    bool isNameCharacter (char c) noexcept
    {
        // The cast to unsigned makes every byte above 0x7f (any UTF-8 lead or continuation byte)
        // fall outside the ranges, so a name is ASCII only.
        const auto u = (unsigned char) c;
        return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9')
               || u == '_' || u == '-' || u == ':' || u == '.';
    }

    // Encodes one code point as 1 to 4 UTF-8 bytes. For example, 0xe9 gives 0xc3 (0xc0 | 0xe9 >>
    // 6) then 0xa9 (0x80 | 0x29). The only caller, readReference, has already refused zero,
    // surrogates and anything above 0x10ffff.
    void appendUtf8 (std::string& out, juce::uint32 code)
    {
        if (code < 0x80)
        {
            out += (char) code;
        }
        else if (code < 0x800)
        {
            out += (char) (0xc0 | (code >> 6));
            out += (char) (0x80 | (code & 0x3f));
        }
        else if (code < 0x10000)
        {
            out += (char) (0xe0 | (code >> 12));
            out += (char) (0x80 | ((code >> 6) & 0x3f));
            out += (char) (0x80 | (code & 0x3f));
        }
        else
        {
            out += (char) (0xf0 | (code >> 18));
            out += (char) (0x80 | ((code >> 12) & 0x3f));
            out += (char) (0x80 | ((code >> 6) & 0x3f));
            out += (char) (0x80 | (code & 0x3f));
        }
    }

    class Scanner
    {
    public:
        // The scanner only views the text, so the caller's buffer must outlive it.
        explicit Scanner (std::string_view textToRead) : text (textToRead) {}

        bool atEnd() const noexcept { return position >= text.size(); }
        // Callers check atEnd() first; it does no bounds check of its own.
        char current() const noexcept { return text[position]; }

        bool startsWith (std::string_view prefix) const noexcept
        {
            return text.substr (position, prefix.size()) == prefix;
        }

        /** Skips white space; true if there was any. */
        bool skipSpace() noexcept
        {
            const auto start = position;

            while (! atEnd() && isSpace (current()))
                ++position;

            return position != start;
        }

        /** Moves past the next `terminator`; false if the text has none. */
        bool skipPast (std::string_view terminator) noexcept
        {
            const auto found = text.find (terminator, position);

            if (found == std::string_view::npos)
                return false;

            position = found + terminator.size();
            return true;
        }

        bool skipComment() noexcept
        {
            // Called only after startsWith ("<!--") matched, so those four bytes exist.
            position += 4; // "<!--"
            return skipPast ("-->");
        }

        std::string_view readName() noexcept
        {
            const auto start = position;

            while (! atEnd() && isNameCharacter (current()))
                ++position;

            return text.substr (start, position - start);
        }

        /** Resolves the reference at '&' into `out`. Only the five named ones and
            numbers of Unicode characters other than surrogates (what the writer
            produces) are accepted. */
        bool readReference (std::string& out)
        {
            // The named references are tried first. Anything else beginning with '&' must be
            // numeric or is refused.
            for (const auto& [name, character] : { std::pair<std::string_view, char> { "&amp;", '&' },
                                                   { "&quot;", '"' },
                                                   { "&apos;", '\'' },
                                                   { "&lt;", '<' },
                                                   { "&gt;", '>' } })
            {
                if (startsWith (name))
                {
                    out += character;
                    position += name.size();
                    return true;
                }
            }

            if (! startsWith ("&#"))
                return false;

            position += 2;
            const bool hex = ! atEnd() && (current() == 'x' || current() == 'X');

            if (hex)
                ++position;

            // Six hex or seven decimal digits reach 0x10ffff (1114111) without overflowing the
            // uint32. Leading zeros count too, so "&#x0000041;" stops at six digits, finds '1'
            // instead of ';' and fails.
            const size_t maxDigits = hex ? 6 : 7;
            juce::uint32 code = 0;
            size_t digits = 0;

            for (; ! atEnd() && digits < maxDigits; ++digits, ++position)
            {
                const int digit = hex ? juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char) current())
                                      : (current() >= '0' && current() <= '9' ? current() - '0' : -1);

                if (digit < 0)
                    break;

                code = code * (hex ? 16u : 10u) + (juce::uint32) digit;
            }

            if (digits == 0 || atEnd() || current() != ';')
                return false;

            ++position;

            // Zero, values past Unicode and the surrogate range 0xd800 to 0xdfff are refused, so
            // appendUtf8 never produces invalid UTF-8.
            if (code < 1 || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
                return false;

            appendUtf8 (out, code);
            return true;
        }

        bool readQuotedValue (std::string& out)
        {
            const char quote = current();

            if (quote != '"' && quote != '\'')
                return false;

            ++position;

            while (! atEnd())
            {
                const char c = current();

                if (c == quote)
                {
                    ++position;
                    return true;
                }

                // A raw '<' is not allowed inside an attribute value.
                if (c == '<')
                    return false;

                if (c == '&')
                {
                    if (! readReference (out))
                        return false;
                }
                else
                {
                    // Bytes are copied as they are. Multi-byte characters pass through whole,
                    // since the caller has validated the UTF-8.
                    out += c;
                    ++position;
                }
            }

            // The text ended before the closing quote.
            return false;
        }

        /** Reads the attributes of a start tag up to and including its '>' or
            '/>'. Keeps them when `attributes` is given. */
        bool readAttributes (std::vector<std::pair<juce::String, juce::String>>* attributes, bool& isEmptyElement)
        {
            std::string value;

            for (;;)
            {
                // Each attribute needs white space before it. `<settings a="1"b="2">` fails at b
                // because nothing separates it from the previous value.
                const bool separated = skipSpace();

                if (startsWith ("/>"))
                {
                    position += 2;
                    isEmptyElement = true;
                    return true;
                }

                if (startsWith (">"))
                {
                    ++position;
                    isEmptyElement = false;
                    return true;
                }

                const auto name = readName();

                if (! separated || name.empty())
                    return false;

                skipSpace();

                if (! startsWith ("="))
                    return false;

                ++position;
                skipSpace();
                value.clear();

                if (atEnd() || ! readQuotedValue (value))
                    return false;

                // With nullptr, as for nested elements in skipContent, the value is still parsed
                // for its form and then dropped. Repeated names are all kept, in order, for the
                // caller to resolve.
                if (attributes != nullptr)
                    attributes->emplace_back (juce::String::fromUTF8 (name.data(), (int) name.size()),
                                              juce::String::fromUTF8 (value.data(), (int) value.size()));
            }
        }

        /** Checks the content of the root element up to its end tag. Nesting is
            counted, not followed: the content is ignored, only its form matters. */
        bool skipContent()
        {
            // Depth starts at 1 for the root. Each non-empty start tag adds one and each end tag
            // takes one away, ending at the root's end tag. End-tag names are not compared, so
            // `<settings><a></b></settings>` is accepted.
            size_t depth = 1;
            std::string discarded;

            while (depth > 0)
            {
                if (atEnd())
                    return false;

                const char c = current();

                if (c == '&')
                {
                    discarded.clear();

                    // References in text content are checked like those in values; what they
                    // resolve to is discarded.
                    if (! readReference (discarded))
                        return false;

                    continue;
                }

                if (c != '<')
                {
                    ++position;
                    continue;
                }

                if (startsWith ("<!--"))
                {
                    if (! skipComment())
                        return false;
                }
                else if (startsWith ("<![CDATA["))
                {
                    // A CDATA section is skipped whole; its content is not examined.
                    if (! skipPast ("]]>"))
                        return false;
                }
                else if (startsWith ("<!") || startsWith ("<?"))
                {
                    // A DTD, other declaration or processing instruction inside the root is
                    // refused.
                    return false;
                }
                else if (startsWith ("</"))
                {
                    position += 2;

                    if (readName().empty())
                        return false;

                    skipSpace();

                    if (! startsWith (">"))
                        return false;

                    ++position;
                    --depth;
                }
                else
                {
                    // Past the '<' of a nested start tag, whose attributes are checked but not
                    // kept.
                    ++position;
                    bool isEmptyElement = false;

                    if (readName().empty() || ! readAttributes (nullptr, isEmptyElement))
                        return false;

                    if (! isEmptyElement)
                        ++depth;
                }
            }

            return true;
        }

        /** White space and comments, before or after the root element. */
        bool skipMiscellany()
        {
            for (;;)
            {
                skipSpace();

                if (! startsWith ("<!--"))
                    return true;

                if (! skipComment())
                    return false;
            }
        }

        // Public so readRootElement can step over the byte-order mark and the root's '<'.
        size_t position = 0;

    private:
        std::string_view text;
    };
} // namespace

std::optional<SettingsDocumentReader::Element> SettingsDocumentReader::readRootElement (const char* text, size_t length)
{
    if (text == nullptr)
        return std::nullopt;

    Scanner scanner ({ text, length });

    // A UTF-8 byte-order mark is skipped.
    if (scanner.startsWith ("\xef\xbb\xbf"))
        scanner.position += 3;

    scanner.skipSpace();

    // The XML declaration; no other processing instruction belongs in the document.
    if (scanner.startsWith ("<?xml") && ! scanner.skipPast ("?>"))
        return std::nullopt;

    if (! scanner.skipMiscellany())
        return std::nullopt;

    // <!DOCTYPE and other declarations, processing instructions, or no element at all.
    if (! scanner.startsWith ("<") || scanner.startsWith ("<!") || scanner.startsWith ("<?"))
        return std::nullopt;

    ++scanner.position;
    const auto name = scanner.readName();

    if (name.empty())
        return std::nullopt;

    Element element;
    element.name = juce::String::fromUTF8 (name.data(), (int) name.size());
    bool isEmptyElement = false;

    if (! scanner.readAttributes (&element.attributes, isEmptyElement))
        return std::nullopt;

    // An empty root such as `<settings a="1"/>` has no content to check.
    if (! isEmptyElement && ! scanner.skipContent())
        return std::nullopt;

    // Anything other than white space and comments after the root refuses the whole document.
    if (! scanner.skipMiscellany() || ! scanner.atEnd())
        return std::nullopt;

    return element;
}
} // namespace quorvel

// The settings document hosts keep in their projects: what a save writes, what a
// load accepts and refuses, what survives from one load to the next save.

#include "ProcessingHelpers.h"
#include "platform/HostEnvironment.h"
#include "quorvel/SettingsDocument.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <regex>
#include <thread>

using namespace testing_helpers;

namespace
{
// The raw block exactly as a host would store it.
juce::MemoryBlock save (juce::AudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

// Parses the block back with `getXmlFromBinary`. It returns null if the block cannot be read,
// which the first test checks before dereferencing.
std::unique_ptr<juce::XmlElement> saveAsXml (juce::AudioProcessor& processor)
{
    const auto block = save (processor);
    return juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
}

// Names in stored order, so tests can check the order in which the writer emits attributes.
juce::StringArray attributeNames (const juce::XmlElement& element)
{
    juce::StringArray names;
    for (int i = 0; i < element.getNumAttributes(); ++i)
        names.add (element.getAttributeName (i));
    return names;
}

// The block a host would hand back: copyXmlToBinary's layout around any text.
juce::MemoryBlock wrap (const juce::String& documentText)
{
    // The layout is a header word, a length word, the text, and a terminating zero. The length
    // counts the zero, so for the 11-byte text "<settings/>" the length word is 12 and the block
    // is 8 + 11 + 1 = 20 bytes.
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    out.writeInt (0x21324356);
    out.writeInt ((int) documentText.getNumBytesAsUTF8() + 1);
    out << documentText;
    out.writeByte (0);
    out.flush();
    return block;
}

void load (juce::AudioProcessor& processor, const juce::MemoryBlock& block)
{
    processor.setStateInformation (block.getData(), (int) block.getSize());
}

// Processes two pairs: the first recalculates and notices the new value, the
// second recalculates once more; after that nothing is owed.
void settle (OrvantaAudioProcessor& processor)
{
    // One block of two stereo samples. The refused-block test relies on nothing being owed after
    // this, and checks `isRecalcPending` before each load.
    StereoSignal pairs { { 0.0f, 0.0f }, { 0.0f, 0.0f } };
    processInBlocks (processor, pairs, 2);
}

// Attributes every save rewrites from the current environment, listed in the order they follow
// `mode`.
const juce::StringArray descriptiveAttributes { "date_modified", "daw", "plugin", "pluginversion", "samplerate", "username" };
} // namespace

// A fresh instance writes `mode` first, then the six descriptive attributes sorted by name, with
// no child elements. `samplerate` is 0 until a rate is set.
TEST (SettingsDocument, FreshInstanceWritesModeThenDescriptiveAttributesInNameOrder)
{
    OrvantaAudioProcessor processor;
    const auto xml = saveAsXml (processor);
    ASSERT_NE (xml, nullptr);

    EXPECT_EQ (xml->getTagName(), "settings");
    EXPECT_EQ (xml->getNumChildElements(), 0);

    juce::StringArray expectedOrder { "mode" };
    expectedOrder.addArray (descriptiveAttributes);
    EXPECT_EQ (attributeNames (*xml), expectedOrder);

    // The default is `mediumValue`, 2/9 = 0.2222…, written with four decimals.
    EXPECT_EQ (xml->getStringAttribute ("mode"), "0.2222");
    EXPECT_EQ (xml->getStringAttribute ("plugin"), "Quorvel Orvanta");
    EXPECT_EQ (xml->getStringAttribute ("pluginversion"), juce::String (ORVANTA_VERSION_NUMBER));
    EXPECT_EQ (xml->getStringAttribute ("samplerate"), "0"); // no rate set yet
    EXPECT_EQ (xml->getStringAttribute ("username"), quorvel::platform::userFullName());

    const auto date = xml->getStringAttribute ("date_modified");
    // 20 characters: ten for the date, "T", eight for the time, and "Z".
    EXPECT_EQ (date.length(), 20);
    EXPECT_TRUE (std::regex_match (date.toStdString(), std::regex (R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)"))) << date;
}

TEST (SettingsDocument, WrapsTheDocumentAsOneLineBehindTheFrameworksHeader)
{
    OrvantaAudioProcessor processor;
    // The fraction shows whether the written rate is cut off or rounded: 44100.7 must become
    // 44100.
    processor.setRateAndBufferSizeDetails (44100.7, 512);
    const auto block = save (processor);
    const auto* bytes = static_cast<const char*> (block.getData());

    // The two 4-byte header words, read as little-endian, must come before any text.
    ASSERT_GT (block.getSize(), 8u);
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes), 0x21324356u);
    EXPECT_EQ (bytes[block.getSize() - 1], 0);

    const juce::String text (juce::CharPointer_UTF8 (bytes + 8));
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>")) << text;
    EXPECT_TRUE (text.contains ("<settings mode=\"0.2222\" date_modified=")) << text;
    EXPECT_TRUE (text.contains ("samplerate=\"44100\"")) << text; // truncated, not rounded
    EXPECT_FALSE (text.containsChar ('\n'));
}

TEST (SettingsDocument, EveryModeRoundTripsThroughAFreshInstance)
{
    struct Case
    {
        float value;
        const char* written;
    };

    const Case cases[] = { { bypassValue, "0.0000" }, { gentleValue, "0.1111" }, { mediumValue, "0.2222" }, { powerfulValue, "0.3333" } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.written);
        OrvantaAudioProcessor original;
        original.getModeParameter().setValueNotifyingHost (c.value);
        const auto block = save (original);
        EXPECT_EQ (saveAsXml (original)->getStringAttribute ("mode"), c.written);

        OrvantaAudioProcessor restored;
        load (restored, block);
        const float expected = (float) juce::String (c.written).getDoubleValue();
        EXPECT_EQ (restored.getModeParameter().get(), expected);
        EXPECT_EQ (restored.getModeParameter().GetValueAsText (expected), original.getModeParameter().GetValueAsText (c.value));
    }
}

TEST (SettingsDocument, TwoSavesDifferOnlyInTheirTime)
{
    OrvantaAudioProcessor processor;
    auto first = saveAsXml (processor);
    auto second = saveAsXml (processor);
    first->removeAttribute ("date_modified");
    second->removeAttribute ("date_modified");
    // With `false`, attribute order must match too, so the two saves agree in everything except
    // `date_modified`.
    EXPECT_TRUE (first->isEquivalentTo (second.get(), false));
}

// Values are clamped to [0, 1]: 1.5 gives 1 and -0.2 gives 0. "nan", an empty value and "abc" read
// as 0. Leading spaces are skipped and trailing junk after the number is ignored, and exponents
// are accepted. An absent `mode` leaves the current 2/9. With a repeated name, the first one
// counts.
TEST (SettingsDocument, ValuesAreLimitedAndUnreadableOnesReadAsZero)
{
    struct Case
    {
        const char* attribute;
        float expected;
    };

    const Case cases[] = {
        { "mode=\"1.5\"", 1.0f },      { "mode=\"-0.2\"", 0.0f },  { "mode=\"nan\"", 0.0f },
        { "mode=\"\"", 0.0f },         { "mode=\"abc\"", 0.0f },   { "mode=\"  0.3333xyz\"", 0.3333f },
        { "mode=\"1e-1\"", 0.1f },     { "note=\"x\"", 2.0f / 9.0f }, // absent: the current value again
        { "mode=\"0.1\" mode=\"0.3\"", 0.1f },                       // the first one counts
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.attribute);
        OrvantaAudioProcessor processor;
        load (processor, wrap ("<settings " + juce::String (c.attribute) + "/>"));
        EXPECT_EQ (processor.getModeParameter().get(), c.expected);
    }
}

// Names match case-sensitively, so `SETTINGS` is accepted as the root but `MODE` is carried as an
// unknown attribute. Unknown attributes survive to the next save, descriptive ones are replaced by
// fresh values, and an empty value is dropped.
TEST (SettingsDocument, UnknownAttributesAreCarriedOverAndDescriptiveOnesRefreshed)
{
    OrvantaAudioProcessor processor;
    load (processor, wrap ("<SETTINGS plugin=\"Old Name\" pluginversion=\"1\" mode=\"0.3333\" note=\"hello\" "
                           "MODE=\"0.9\" empty=\"\" username=\"someone else\"/>"));

    EXPECT_EQ (processor.getModeParameter().get(), 0.3333f); // MODE does not match mode
    const auto xml = saveAsXml (processor);

    // Capitals sort before the underscore, the underscore before small letters.
    EXPECT_EQ (attributeNames (*xml),
               juce::StringArray ({ "mode", "MODE", "date_modified", "daw", "note", "plugin", "pluginversion", "samplerate", "username" }));
    EXPECT_EQ (xml->getStringAttribute ("note"), "hello");
    EXPECT_EQ (xml->getStringAttribute ("MODE"), "0.9");
    EXPECT_EQ (xml->getStringAttribute ("plugin"), "Quorvel Orvanta");
    EXPECT_EQ (xml->getStringAttribute ("pluginversion"), juce::String (ORVANTA_VERSION_NUMBER));
    EXPECT_EQ (xml->getStringAttribute ("username"), quorvel::platform::userFullName());
    EXPECT_FALSE (xml->hasAttribute ("empty"));
}

TEST (SettingsDocument, RefusedBlocksChangeNothingButStillRequestARecalculation)
{
    struct Case
    {
        const char* name;
        juce::MemoryBlock block;
    };

    // Raw bytes behind the two header words, exactly as given.
    auto withHeader = [] (juce::uint32 magic, juce::int32 length, const char* text)
    {
        // Unlike `wrap`, this writes the length word as given and adds no terminating zero, so a
        // case can claim a length that does not match its text.
        juce::MemoryBlock block;
        juce::MemoryOutputStream out (block, false);
        out.writeInt ((int) magic);
        out.writeInt (length);
        out.write (text, std::strlen (text));
        out.flush();
        return block;
    };

    const char* invalidUtf8 = "<settings mode=\"0.1\" n=\"\xff\xfe\"/>";

    // Each case is refused as a whole: bad headers and lengths, malformed or unfinished markup,
    // references outside the allowed characters, another root, more than one root or no root, text
    // after the root, entity definitions, non-ASCII names, and bytes that are not UTF-8.
    const Case cases[] = {
        { "empty", {} },
        { "eight bytes", withHeader (0x21324356, 4, "") },
        { "wrong magic", withHeader (0x21324357, 20, "<settings mode=\"0\"/>") },
        { "zero length", withHeader (0x21324356, 0, "<settings mode=\"0\"/>") },
        { "negative length", withHeader (0x21324356, -5, "<settings mode=\"0\"/>") },
        { "truncated value", wrap ("<settings mode=\"0.1") },
        { "cut-off character reference", withHeader (0x21324356, 31, "<settings mode=\"0.1\">&#xe9") },
        { "unknown entity", wrap ("<settings mode=\"0.1\">&<a><b>;</settings>") },
        { "processing instruction inside", wrap ("<settings mode=\"0.1\"><?x?>text</settings>") },
        { "reference without digits", wrap ("<settings mode=\"0.1\" n=\"&#;\"/>") },
        { "reference to character 0", wrap ("<settings mode=\"0.1\" n=\"&#0;\"/>") },
        { "reference beyond Unicode", wrap ("<settings mode=\"0.1\" n=\"&#x110000;\"/>") },
        { "other root", wrap ("<preset mode=\"0\"/>") },
        { "not UTF-8", withHeader (0x21324356, 40, invalidUtf8) },
        { "entity definitions", wrap ("<?xml version=\"1.0\"?><!DOCTYPE settings [<!ENTITY a \"&a;&a;\">]><settings mode=\"&a;\"/>") },
        { "name beyond ASCII", wrap (juce::String::fromUTF8 ("<settings mode=\"0.1\" \xef\xbb\xbf" "e=\"x\"/>")) },
        { "reference to a surrogate", wrap ("<settings mode=\"0.1\" n=\"&#xD800;\"/>") },
        { "unquoted value", wrap ("<settings mode=0.1/>") },
        { "attributes run together", wrap ("<settings mode=\"0.1\"n=\"x\"/>") },
        { "root never closed", wrap ("<settings mode=\"0.1\"><a/>") },
        { "child never closed", wrap ("<settings mode=\"0.1\"><a></settings>") },
        { "text after the root", wrap ("<settings mode=\"0.1\"/>text") },
        { "second root", wrap ("<settings mode=\"0.1\"/><settings mode=\"0.2\"/>") },
        { "no element", wrap ("<?xml version=\"1.0\"?> <!-- nothing -->") },
        { "comment never closed", wrap ("<settings mode=\"0.1\"><!-- </settings>") },
        { "random bytes", juce::MemoryBlock ("\x56\x43\x32\x21\xff\xff\xff\x7f\x01\x02\x03", 11) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        OrvantaAudioProcessor processor;
        // Prepared at medium, then loaded at 0.3333 with `note` and settled. Both the mode and the
        // carried attribute come from that good load, and nothing is owed before the refused one.
        prepare (processor, mediumValue);
        load (processor, wrap ("<settings mode=\"0.3333\" note=\"kept\"/>"));
        settle (processor);
        ASSERT_FALSE (processor.isRecalcPending());

        load (processor, c.block);

        // Even a refused block leaves a recalculation owed, while the mode and carried attributes
        // stay as they were.
        EXPECT_TRUE (processor.isRecalcPending());
        EXPECT_EQ (processor.getModeParameter().get(), 0.3333f);
        EXPECT_EQ (saveAsXml (processor)->getStringAttribute ("note"), "kept");
    }
}

TEST (SettingsDocument, WhatTheRootElementHoldsIsIgnoredHoweverDeep)
{
    // A million levels, with end-of-tag marks hidden where a naive counter would
    // count them. The content is checked and ignored, never followed level by level.
    constexpr int depth = 1000000;
    // A root holding `depth` opening tags followed by `depth` closing tags. A million levels make
    // any recursion per level fail, so passing shows the content is scanned without following it
    // level by level.
    auto nested = [] (const char* open, const char* close)
    {
        return "<settings mode=\"0.1111\">" + juce::String::repeatedString (open, depth)
               + juce::String::repeatedString (close, depth) + "</settings>";
    };

    // Each variant hides "/>" or an odd closing mark where a naive tag counter would stop early:
    // inside an attribute value, a comment, plain text, CDATA, after a self-closed sibling, and in
    // a closing tag with a space.
    const juce::String documents[] = {
        nested ("<a>", "</a>"),
        nested ("<a x=\"/>\">", "</a>"),
        nested ("<a><!--/>-->", "</a>"),
        nested ("<a>/>", "</a>"),
        nested ("<a><![CDATA[/>]]>", "</a>"),
        nested ("<a><b/>", "</a >"),
    };

    for (const auto& document : documents)
    {
        SCOPED_TRACE (document.substring (0, 40));
        OrvantaAudioProcessor processor;
        load (processor, wrap (document));
        EXPECT_EQ (processor.getModeParameter().get(), 0.1111f);

        const auto xml = saveAsXml (processor);
        // Child elements are never kept, and attributes of nested elements such as `x` never move
        // onto the root.
        EXPECT_EQ (xml->getNumChildElements(), 0);
        EXPECT_FALSE (xml->hasAttribute ("x"));
    }

    // The same depth left open is not a document.
    OrvantaAudioProcessor processor;
    // The same opening tags with no matching closes make an invalid document, so the fresh default
    // `mediumValue` remains.
    load (processor, wrap ("<settings mode=\"0.1111\">" + juce::String::repeatedString ("<a x=\"/>\">", depth) + "</settings>"));
    EXPECT_EQ (processor.getModeParameter().get(), mediumValue);
}

TEST (SettingsDocument, CarriedAttributesAreLimitedInCountAndBytes)
{
    using quorvel::SettingsDocument::maxCarriedAttributes;
    using quorvel::SettingsDocument::maxCarriedBytes;

    // Forty thousand attributes: the first ones in document order are carried.
    // (Built in a stream: appending to a String copies it every time.)
    juce::MemoryOutputStream many;
    // Names run from a00000 to a39999, padded to five digits so that name order matches document
    // order. `mode` comes last and is still read even though it lies beyond the carry limit.
    many << "<settings ";
    for (int i = 0; i < 40000; ++i)
        many << "a" << juce::String (i).paddedLeft ('0', 5) << "=\"v\" ";
    many << "mode=\"0.3333\"/>";

    OrvantaAudioProcessor processor;
    load (processor, wrap (many.toString()));
    EXPECT_EQ (processor.getModeParameter().get(), 0.3333f);

    auto xml = saveAsXml (processor);
    const auto names = attributeNames (*xml);
    // `mode`, then the carried attributes up to the limit, then the six descriptive ones.
    EXPECT_EQ ((size_t) names.size(), 1 + maxCarriedAttributes + (size_t) descriptiveAttributes.size());
    EXPECT_TRUE (names.contains ("a00000"));
    EXPECT_TRUE (names.contains ("a" + juce::String (maxCarriedAttributes - 1).paddedLeft ('0', 5)));
    EXPECT_FALSE (names.contains ("a" + juce::String (maxCarriedAttributes).paddedLeft ('0', 5)));

    // What one save wrote, the next load keeps whole.
    OrvantaAudioProcessor reloaded;
    // A save already within the limits loads back with every name kept.
    load (reloaded, save (processor));
    EXPECT_EQ (attributeNames (*saveAsXml (reloaded)), names);

    // Long values: as many as fit into the byte budget, then no more.
    const juce::String longValue = juce::String::repeatedString ("x", 9998);
    juce::String large = "<settings mode=\"0.1111\"";
    for (int i = 0; i < 10; ++i)
        large << " b" << i << "=\"" << longValue << "\"";
    large << "/>";

    load (processor, wrap (large));
    xml = saveAsXml (processor);
    // Each attribute b0 to b9 costs 2 name bytes plus 9998 value bytes, 10000 in all. A budget of
    // B therefore keeps the first B / 10000 of them in document order, and none after that.
    const auto fitting = (int) (maxCarriedBytes / (2 + 9998));

    for (int i = 0; i < 10; ++i)
        EXPECT_EQ (xml->hasAttribute ("b" + juce::String (i)), i < fitting) << i;
}

// Two threads save the same processor at once. 57 attributes are `mode`, 50 notes and the six
// descriptive ones, and any torn or partial save counts as broken.
TEST (SettingsDocument, SavesFromTwoThreadsAtOnceStayIntact)
{
    OrvantaAudioProcessor processor;
    juce::String document = "<settings mode=\"0.3333\"";
    for (int i = 0; i < 50; ++i)
        document << " note" << i << "=\"value " << i << "\"";
    load (processor, wrap (document + "/>"));

    std::atomic<int> broken { 0 };
    auto saveRepeatedly = [&]
    {
        for (int i = 0; i < 2000; ++i)
        {
            const auto xml = saveAsXml (processor);

            if (xml == nullptr || xml->getNumAttributes() != 57 || xml->getStringAttribute ("note49") != "value 49"
                || xml->getStringAttribute ("plugin") != "Quorvel Orvanta")
                ++broken;
        }
    };

    std::thread other (saveRepeatedly);
    saveRepeatedly();
    other.join();

    EXPECT_EQ (broken.load(), 0);
}

TEST (SettingsDocument, CharacterReferencesTheWriterUsesAreRead)
{
    OrvantaAudioProcessor processor;
    // Named entity references, a decimal and a hex reference to the same character, and a
    // reference to a control character are all decoded and written back as plain characters.
    load (processor, wrap ("<settings mode=\"0.1111\" note=\"&lt;a &amp; b&gt; &quot;&apos; &#233;&#xE9;&#1;\"/>"));

    EXPECT_EQ (processor.getModeParameter().get(), 0.1111f);
    EXPECT_EQ (saveAsXml (processor)->getStringAttribute ("note"),
               juce::String::fromUTF8 ("<a & b> \"' \xc3\xa9\xc3\xa9\x01"));
}

// The length word claims far more than the block holds. Text is read to the end of the block,
// which here also has no terminating zero.
TEST (SettingsDocument, LengthWordBeyondTheBlockIsReadUpToTheEnd)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    out.writeInt (0x21324356);
    out.writeInt (1000000);
    out << "<settings mode=\"0.1111\"/>";
    out.flush();

    OrvantaAudioProcessor processor;
    load (processor, block);
    EXPECT_EQ (processor.getModeParameter().get(), 0.1111f);
}

// Switches `LC_NUMERIC` to the first installed locale that uses a decimal comma, and skips the
// test if none exists. Both the written and the read number must still use a point.
TEST (SettingsDocument, WritesAPointWhateverTheHostsLocale)
{
    const char* commaLocales[] = { "de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "nl_NL.UTF-8", "ru_RU.UTF-8" };
    const std::string previous = std::setlocale (LC_NUMERIC, nullptr);
    const char* active = nullptr;

    for (const auto* name : commaLocales)
        if ((active = std::setlocale (LC_NUMERIC, name)) != nullptr)
            break;

    if (active == nullptr)
        GTEST_SKIP() << "no locale with a decimal comma is installed (the setup script generates de_DE.UTF-8)";

    ASSERT_EQ (*std::localeconv()->decimal_point, ',');

    OrvantaAudioProcessor original;
    original.getModeParameter().setValueNotifyingHost (powerfulValue);
    const auto block = save (original);
    const auto written = saveAsXml (original)->getStringAttribute ("mode");

    OrvantaAudioProcessor restored;
    load (restored, block);
    // The previous locale is restored before the expectations below, so whatever they report, it
    // is already back in place.
    std::setlocale (LC_NUMERIC, previous.c_str());

    EXPECT_EQ (written, "0.3333");
    EXPECT_EQ (restored.getModeParameter().get(), 0.3333f);
}

// Backslashes come out as slashes, a path with no separator gives an empty tail, and an empty
// component from a doubled slash stays as a leading slash in the tail.
TEST (SettingsDocument, HostTailKeepsTheEndOfTheExecutablePath)
{
    struct Case
    {
        const char* path;
        const char* tail;
    };

    const Case cases[] = {
        { "/Applications/Host.app/Contents/MacOS/Host", "Contents/MacOS/Host" },
        { "/Applications/Maker/Host.app/Contents/MacOS/Host", "Host.app/Contents/MacOS/Host" },
        { "/opt/host/bin", "host/bin" },
        { "/host", "host" },
        { "host", "" },
        { "", "" },
        { "C:\\Program Files\\Maker\\Host.exe", "Maker/Host.exe" },
        { "/usr//bin/host/", "/bin/host" }, // an empty component between two slashes
    };

    for (const auto& c : cases)
        EXPECT_EQ (quorvel::SettingsDocument::hostTail (c.path), c.tail) << c.path;
}

TEST (SettingsDocument, FormatsUtcTimeAsIso8601)
{
    // Input is seconds since the Unix epoch, and 0 gives the epoch itself. The second row has
    // every field nonzero, which checks the zero-padding and field order.
    EXPECT_EQ (quorvel::SettingsDocument::formatUtcTime (0), "1970-01-01T00:00:00Z");
    EXPECT_EQ (quorvel::SettingsDocument::formatUtcTime (1700000000), "2023-11-14T22:13:20Z");
}

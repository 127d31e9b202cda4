// The renderer's read path on its own: files whose metadata chunks declare
// more than they hold or more than the framework's reader can take.

#include "AudioInput.h"
#include "TestAudioFiles.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace
{
juce::MemoryBlock littleEndian32 (std::initializer_list<juce::uint32> values)
{
    juce::MemoryBlock block;

    for (auto value : values)
        for (int i = 0; i < 4; ++i)
        {
            const auto byte = (char) ((value >> (8 * i)) & 0xff);
            block.append (&byte, 1);
        }

    return block;
}
} // namespace

TEST (AudioInput, RefusesCueAndLoopCountsBeyondTheirChunk)
{
    // The framework's reader hands on a declared count next to the entries it
    // found, and its writers allocate and loop by that count: 2^31 - 1 cue
    // points in a 100-byte file took minutes and gigabytes, then crashed.
    const auto claimed = 0x7fffffffu;
    auto cue = littleEndian32 ({ claimed });
    cue.append (littleEndian32 ({ 1, 0, 0x61746164 /* "data" */, 0, 0, 10 }).getData(), 24);
    auto sampler = littleEndian32 ({ 0, 0, 125000, 60, 0, 0, 0, claimed, 0 });
    sampler.append (littleEndian32 ({ 0, 0, 4, 50, 0, 0 }).getData(), 24);

    struct Case
    {
        juce::MemoryBlock chunk;
        const char* error;
    };

    const Case cases[] = {
        { testfiles::riffChunk ("cue ", cue), "it is damaged: its 'cue ' chunk declares 2147483647 cue points in room for 1" },
        { testfiles::riffChunk ("smpl", sampler), "it is damaged: its 'smpl' chunk declares 2147483647 loops in room for 1" },
    };

    const auto data = testfiles::integerBytes (testfiles::integerSamples (2, 16, 64), 16, false, true);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.error);
        const auto bytes = testfiles::wavFile (1, 16, 2, 48000, data, c.chunk);
        const juce::TemporaryFile file (".wav");
        ASSERT_TRUE (file.getFile().replaceWithData (bytes.getData(), bytes.getSize()));

        juce::String error;
        EXPECT_EQ (AudioInput::open (file.getFile(), error), nullptr);
        EXPECT_EQ (error, c.error);
    }
}

TEST (AudioInput, RefusesMetadataChunksTooLargeToLoad)
{
    // The framework's reader would load the whole 'bext' chunk into memory; a
    // sparse file makes one of 64 MiB + 2 bytes cheap to write.
    const juce::int64 bextSize = (64 << 20) + 2;
    const auto header = testfiles::wavFile (1, 16, 2, 48000, {});
    const juce::TemporaryFile file (".wav");

    {
        juce::FileOutputStream out (file.getFile());
        ASSERT_TRUE (out.openedOk());
        out.write (header.getData(), 36); // RIFF, WAVE and the format chunk
        out.write ("bext", 4);
        out.writeInt ((int) bextSize);
    }

    std::filesystem::resize_file (file.getFile().getFullPathName().toStdString(), (std::uintmax_t) (44 + bextSize));

    {
        juce::FileOutputStream out (file.getFile());
        out.write ("data", 4);
        out.writeInt (0);
    }

    // The RIFF size covers every chunk.
    {
        juce::FileOutputStream out (file.getFile());
        ASSERT_TRUE (out.setPosition (4));
        out.writeInt ((int) (file.getFile().getSize() - 8));
    }

    juce::String error;
    EXPECT_EQ (AudioInput::open (file.getFile(), error), nullptr);
    EXPECT_EQ (error, "its 'bext' chunk holds 67108866 bytes: metadata chunks over 64 MiB are not read");
}

TEST (AudioInput, LeavesOutMetadataTheFrameworkCannotParseSafely)
{
    // The framework parses iXML and axml with an XML parser that reads past the
    // end of some damaged documents (its fuzz target found one), AIFF category
    // tags with a parser that reads past its chunk, and broadcast text as UTF-8
    // without checking it. Such chunks are left out; the audio still reads.
    auto text = [] (const char* bytes, size_t size) { return juce::MemoryBlock (bytes, size); };

    juce::MemoryBlock broadcast (602, true);
    broadcast.copyFrom ("Interview", 0, 9);
    juce::MemoryBlock badBroadcast (broadcast);
    badBroadcast.copyFrom ("\xff\xfe\xc3", 0, 3);

    juce::MemoryBlock category (54, true); // four bytes, then a 50-byte tag
    category.copyFrom ("Drums", 4, 5);

    const std::string damagedXml ("<BWFXML><IXML_VERSION>1.5</IXML_VERSIO\x0b\xf8\xf8\x94\x11\xf0\xf1p\x17\xe8>", 50);
    const std::string goodXml ("<BWFXML><IXML_VERSION>1.5</IXML_VERSION></BWFXML>");

    struct Case
    {
        const char* name;
        bool aiff;
        juce::MemoryBlock chunk;
        const char* key;
        const char* expected; // nothing when the chunk is left out
    };

    const Case cases[] = {
        { "iXML", false, testfiles::riffChunk ("iXML", text (goodXml.data(), goodXml.size())), "IXML_VERSION", nullptr },
        { "damaged iXML", false, testfiles::riffChunk ("iXML", text (damagedXml.data(), damagedXml.size())), "IXML_VERSION", nullptr },
        { "broadcast text", false, testfiles::riffChunk ("bext", broadcast), juce::WavAudioFormat::bwavDescription, "Interview" },
        { "broadcast text not UTF-8", false, testfiles::riffChunk ("bext", badBroadcast), juce::WavAudioFormat::bwavDescription, nullptr },
        { "category", true, testfiles::iffChunk ("cate", category), juce::AiffAudioFormat::appleTag, nullptr },
    };

    const auto samples = testfiles::integerSamples (2, 16, 64);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto bytes = c.aiff ? testfiles::aiffFile (nullptr, 16, 2, 48000, 64, testfiles::integerBytes (samples, 16, true, false), c.chunk)
                                  : testfiles::wavFile (1, 16, 2, 48000, testfiles::integerBytes (samples, 16, false, true), c.chunk);
        const juce::TemporaryFile file (".audio");
        ASSERT_TRUE (file.getFile().replaceWithData (bytes.getData(), bytes.getSize()));

        juce::String error;
        const auto input = AudioInput::open (file.getFile(), error);
        ASSERT_NE (input, nullptr) << error;
        EXPECT_EQ (input->getLengthInSamples(), 64);

        if (c.expected != nullptr)
            EXPECT_EQ (input->getMetadata()[c.key], c.expected);
        else
            EXPECT_FALSE (input->getMetadata().containsKey (c.key)) << input->getMetadata()[c.key];
    }
}

// A damaged input is refused with one line and leaves no output: the readers
// underneath fill what they cannot read with silence, so the renderer checks
// lengths, checksums and framing itself.

#include "RendererCliFixture.h"
#include "TestAudioFiles.h"

#include <cstring>

namespace
{
constexpr int inputRate = 48000;

juce::MemoryBlock load (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    return block;
}

juce::MemoryBlock cutTo (const juce::MemoryBlock& block, size_t size)
{
    return { block.getData(), juce::jmin (size, block.getSize()) };
}

juce::MemoryBlock overwrite (juce::MemoryBlock block, size_t position, const char* bytes)
{
    block.copyFrom (bytes, (int) position, std::strlen (bytes));
    return block;
}

// Where the last Ogg page starts: cutting there leaves whole pages only.
size_t lastPageStart (const juce::MemoryBlock& block)
{
    const auto* bytes = static_cast<const char*> (block.getData());

    for (size_t i = block.getSize() - 4; i > 0; --i)
        if (std::memcmp (bytes + i, "OggS", 4) == 0)
            return i;

    return 0;
}
} // namespace

TEST_F (RendererCli, RefusesDamagedInputsAndLeavesNoOutput)
{
    const auto samples = testfiles::integerSamples (2, 16, 48000);
    const auto pcm = testfiles::integerBytes (samples, 16, false, true);
    const auto wav = testfiles::wavFile (1, 16, 2, inputRate, pcm);
    const auto aiff = testfiles::aiffFile (nullptr, 16, 2, inputRate, 48000,
                                           testfiles::integerBytes (samples, 16, true, false));

    const auto flacFile = folder.getChildFile ("whole.flac");
    ASSERT_TRUE (testfiles::writeFlac (flacFile, samples, 16, inputRate));
    const auto flac = load (flacFile);

    std::vector<std::vector<float>> tone (2);

    for (int i = 0; i < 48000; ++i)
        for (auto& channel : tone)
            channel.push_back (0.3f * std::sin (0.01f * (float) i));

    const auto oggFile = folder.getChildFile ("whole.ogg");
    ASSERT_TRUE (testfiles::writeOggVorbis (oggFile, tone, inputRate));
    const auto ogg = load (oggFile);
    flacFile.deleteFile();
    oggFile.deleteFile();

    // Two frames of 16-bit stereo, and the same with half a frame more.
    const auto twoFrames = testfiles::wavFile (1, 16, 2, inputRate, juce::MemoryBlock (8, true));
    const auto twoAndAHalfFrames = testfiles::wavFile (1, 16, 2, inputRate, juce::MemoryBlock (10, true));

    // In FLAC the STREAMINFO's MD5 is bytes 26 to 41.
    struct Case
    {
        const char* name;
        juce::MemoryBlock whole, damaged;
        const char* messagePart;
    };

    const Case cases[] = {
        { "wav cut in its data", wav, cutTo (wav, wav.getSize() * 2 / 3), "cut short: its data chunk declares 192000 bytes" },
        { "wav cut in its header", wav, cutTo (wav, 30), "cut short inside its 'fmt ' chunk" },
        { "wav cut before its data", wav, cutTo (wav, 36), "cut short: its RIFF header declares" },
        { "wav data ends inside a frame", twoFrames, twoAndAHalfFrames, "ends inside a sample frame" },
        { "aiff cut in its sound data", aiff, cutTo (aiff, aiff.getSize() / 2), "cut short: its sound data chunk declares" },
        { "flac cut short", flac, cutTo (flac, flac.getSize() * 2 / 3), "cut short: it ends after" },
        { "flac cut in its metadata", flac, cutTo (flac, 20), "cut short inside its metadata" },
        { "flac overwritten in the middle", flac, overwrite (flac, flac.getSize() / 2, "XXXXXXXXXXXXXXXX"), "it is damaged" },
        { "flac with another MD5", flac, overwrite (flac, 30, "\x01\x02\x03\x04"), "does not match the MD5" },
        { "ogg cut inside a page", ogg, cutTo (ogg, ogg.getSize() * 2 / 3), "cut short: it ends inside a page" },
        { "ogg cut after a whole page", ogg, cutTo (ogg, lastPageStart (ogg)), "cut short: its last page does not end the stream" },
        { "ogg overwritten in the middle", ogg, overwrite (ogg, ogg.getSize() / 2, "XXXXXXXXXXXXXXXX"), "it is damaged" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto input = folder.getChildFile ("in.audio");

        // The undamaged file renders: the damage is what makes the difference.
        input.replaceWithData (c.whole.getData(), c.whole.getSize());
        const auto whole = run ("--mode bypass $/in.audio -o $/out.wav");
        ASSERT_EQ (whole.exitCode, 0) << whole.errorText;
        ASSERT_TRUE (folder.getChildFile ("out.wav").deleteFile());

        input.replaceWithData (c.damaged.getData(), c.damaged.getSize());
        const auto result = run ("--mode bypass $/in.audio -o $/out.wav");
        EXPECT_EQ (result.exitCode, 1);
        EXPECT_NE (result.errorText.find (c.messagePart), std::string::npos) << result.errorText;
        EXPECT_TRUE (result.saidOneLine()) << result.errorText;
        EXPECT_TRUE (folderHoldsOnly ({ "in.audio" }));
    }
}

TEST_F (RendererCli, ReadsWhatWritersLegitimatelyAddOrLeaveOut)
{
    const auto samples = testfiles::integerSamples (1, 16, 1001);
    auto oddWav = testfiles::wavFile (1, 8, 1, inputRate, testfiles::integerBytes (samples, 8, false, true));

    const auto flacFile = folder.getChildFile ("tagged.flac");
    ASSERT_TRUE (testfiles::writeFlac (flacFile, testfiles::integerSamples (2, 16, 5000), 16, inputRate));
    auto taggedFlac = load (flacFile);
    flacFile.deleteFile();

    // An ID3v1 tag some taggers append after the last FLAC frame.
    juce::MemoryBlock tag ("TAG", 3);
    tag.setSize (128, true);
    taggedFlac.append (tag.getData(), tag.getSize());

    struct Case
    {
        const char* name;
        juce::MemoryBlock file;
    };

    const Case cases[] = {
        { "wav without the pad byte after odd-sized data", cutTo (oddWav, oddWav.getSize() - 1) },
        { "wav with bytes after its RIFF chunk", [&] { auto b = oddWav; b.append ("trailing", 8); return b; }() },
        { "flac with a tag after its last frame", taggedFlac },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto input = folder.getChildFile ("in.audio");
        input.replaceWithData (c.file.getData(), c.file.getSize());

        const auto result = run ("--mode bypass $/in.audio -o $/out.wav");
        EXPECT_EQ (result.exitCode, 0) << result.errorText;
        EXPECT_EQ (result.errorText, "");
        EXPECT_TRUE (folder.getChildFile ("out.wav").deleteFile());
    }
}

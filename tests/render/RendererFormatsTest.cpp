// Every sample format the renderer reads comes back exactly in bypass, in each
// output format that can hold it; what could not come back exactly is refused
// with one line and no output.

#include "RendererCliFixture.h"
#include "TestAudioFiles.h"

#include <cstring>
#include <limits>

namespace
{
enum class Kind
{
    wav,
    aiff,
    aiffLittleEndian, // AIFF-C 'sowt'
    flac,
    oggVorbis
};

constexpr int fileRate = 48000;
constexpr int numFrames = 3000;

/** An input of this kind and sample format holding testfiles' samples. */
juce::File makeInput (const juce::File& folder, const juce::String& name, Kind kind, int bits, bool floatingPoint,
                      int numChannels)
{
    const auto file = folder.getChildFile (name);
    const auto integers = testfiles::integerSamples (numChannels, juce::jmin (bits, 32), numFrames);
    const auto floats = testfiles::floatSamples (numChannels, numFrames);

    switch (kind)
    {
        case Kind::wav:
        {
            const auto data = floatingPoint ? testfiles::floatBytes (floats, bits, false)
                                            : testfiles::integerBytes (integers, bits, false, true);
            const auto bytes = testfiles::wavFile (floatingPoint ? 3 : 1, bits, numChannels, fileRate, data);
            file.replaceWithData (bytes.getData(), bytes.getSize());
            break;
        }

        case Kind::aiff:
        case Kind::aiffLittleEndian:
        {
            const bool little = kind == Kind::aiffLittleEndian;
            const auto data = floatingPoint ? testfiles::floatBytes (floats, bits, true)
                                            : testfiles::integerBytes (integers, bits, ! little, false);
            const char* type = floatingPoint ? (bits == 32 ? "fl32" : "fl64") : little ? "sowt" : nullptr;
            const auto bytes = testfiles::aiffFile (type, bits, numChannels, fileRate, numFrames, data);
            file.replaceWithData (bytes.getData(), bytes.getSize());
            break;
        }

        case Kind::flac:
            EXPECT_TRUE (testfiles::writeFlac (file, integers, bits, fileRate));
            break;

        case Kind::oggVorbis:
        {
            // A lossy encoder wants audio, not edge cases.
            std::vector<std::vector<float>> tone ((size_t) numChannels);

            for (int c = 0; c < numChannels; ++c)
                for (int i = 0; i < numFrames; ++i)
                    tone[(size_t) c].push_back (0.5f * std::sin (0.03f * (float) i * (float) (c + 1)));

            EXPECT_TRUE (testfiles::writeOggVorbis (file, tone, fileRate));
            break;
        }
    }

    return file;
}

std::unique_ptr<juce::AudioFormatReader> openReader (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    return std::unique_ptr<juce::AudioFormatReader> (formats.createReaderFor (file));
}

/** All of a file's samples as the framework reads them: left-aligned integers,
    or float bit patterns. */
std::vector<std::vector<int>> readRaw (juce::AudioFormatReader& reader)
{
    std::vector<std::vector<int>> channels (reader.numChannels, std::vector<int> ((size_t) reader.lengthInSamples));
    std::vector<int*> pointers;

    for (auto& channel : channels)
        pointers.push_back (channel.data());

    EXPECT_TRUE (reader.read (pointers.data(), (int) pointers.size(), 0, (int) reader.lengthInSamples, false));
    return channels;
}

// Writes the file's bytes to disk; wavFile() and aiffFile() make blocks.
void replaceWithBlock (const juce::File& file, const juce::MemoryBlock& block)
{
    file.replaceWithData (block.getData(), block.getSize());
}
} // namespace

TEST_F (RendererCli, BypassGivesBackEveryIntegerSampleOfEveryFormatItReads)
{
    struct Case
    {
        Kind kind;
        int bits;
        const char* output;
        int outputBits; // the input's own, or the next depth the output format has
    };

    const Case cases[] = {
        { Kind::wav, 8, "wav", 8 },
        { Kind::wav, 8, "flac", 16 },
        { Kind::wav, 16, "aiff", 16 },
        { Kind::wav, 24, "flac", 24 },
        { Kind::aiff, 8, "aiff", 8 },
        { Kind::aiff, 16, "wav", 16 },
        { Kind::aiff, 24, "wav", 24 },
        { Kind::aiffLittleEndian, 16, "flac", 16 },
        { Kind::aiffLittleEndian, 24, "aiff", 24 },
        { Kind::flac, 4, "wav", 8 },
        { Kind::flac, 8, "flac", 16 },
        { Kind::flac, 12, "aiff", 16 },
        { Kind::flac, 16, "flac", 16 },
        { Kind::flac, 20, "flac", 24 },
        { Kind::flac, 24, "aiff", 24 },
    };

    int index = 0;

    for (const auto& c : cases)
    {
        // Told by content: an AIFF-C file may be called .aifc, which the framework's
        // own reader would not even try.
        const auto name = "in-" + juce::String (index) + "."
                          + (c.kind == Kind::flac ? "flac" : c.kind == Kind::wav ? "wav" : c.kind == Kind::aiff ? "aiff" : "aifc");
        const auto outputName = "out-" + juce::String (index) + "." + c.output;
        const int numChannels = 1 + index++ % 2;
        SCOPED_TRACE (name + " (" + juce::String (c.bits) + "-bit) to " + outputName);

        makeInput (folder, name, c.kind, c.bits, false, numChannels);
        const auto result = run ("--mode bypass --block 333 $/" + name + " -o $/" + outputName);
        ASSERT_EQ (result.exitCode, 0) << result.errorText;
        EXPECT_EQ (result.errorText, "");

        const auto reader = openReader (folder.getChildFile (outputName));
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ ((int) reader->bitsPerSample, c.outputBits);
        EXPECT_FALSE (reader->usesFloatingPointData);
        EXPECT_EQ (reader->sampleRate, (double) fileRate);
        ASSERT_EQ ((int) reader->numChannels, numChannels);
        ASSERT_EQ (reader->lengthInSamples, numFrames);

        const auto expected = testfiles::integerSamples (numChannels, c.bits, numFrames);
        const auto actual = readRaw (*reader);

        for (int channel = 0; channel < numChannels; ++channel)
            for (int i = 0; i < numFrames; ++i)
                ASSERT_EQ (actual[(size_t) channel][(size_t) i] >> (32 - c.outputBits),
                           expected[(size_t) channel][(size_t) i] * (1 << (c.outputBits - c.bits)))
                    << "channel " << channel << ", sample " << i;
    }
}

TEST_F (RendererCli, BypassGivesBackEveryFloatSampleBitForBit)
{
    struct Case
    {
        Kind kind;
        const char* name;
    };

    // Ogg Vorbis decodes to 32-bit floats, which come back exactly in a float WAV.
    const Case cases[] = {
        { Kind::wav, "float.wav" },
        { Kind::aiff, "float.aiff" },
        { Kind::oggVorbis, "vorbis.ogg" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        for (int numChannels : { 1, 2 })
        {
            const auto input = makeInput (folder, c.name, c.kind, 32, true, numChannels);
            const auto output = folder.getChildFile ("out.wav");
            output.deleteFile();

            const auto result = run ("--mode bypass " + input.getFullPathName() + " -o " + output.getFullPathName());
            ASSERT_EQ (result.exitCode, 0) << result.errorText;

            const auto inputReader = openReader (input);
            const auto outputReader = openReader (output);
            ASSERT_NE (inputReader, nullptr);
            ASSERT_NE (outputReader, nullptr);
            EXPECT_TRUE (outputReader->usesFloatingPointData);
            EXPECT_EQ (outputReader->bitsPerSample, 32u);
            ASSERT_EQ (outputReader->numChannels, (unsigned) numChannels);
            ASSERT_EQ (outputReader->lengthInSamples, inputReader->lengthInSamples);
            ASSERT_GT (outputReader->lengthInSamples, 0);

            // Bit patterns, so NaN, infinities and negative zero count too.
            EXPECT_EQ (readRaw (*outputReader), readRaw (*inputReader));
        }
    }
}

TEST_F (RendererCli, BypassLimitsOnlyFloatsBeyondTheProcessorsInputRange)
{
    // The processor limits its input in every mode, as in a host: left (and
    // mono) to -30...+20, right to -20...+20. Everything inside comes back
    // exactly (see above); this is all that does not.
    const float infinity = std::numeric_limits<float>::infinity();
    const std::vector<float> beyond { infinity, -infinity, 25.0f, -25.0f, -30.5f, 20.000002f };
    const std::vector<float> limitedLeft { 20.0f, -30.0f, 20.0f, -25.0f, -30.0f, 20.0f };
    const std::vector<float> limitedRight { 20.0f, -20.0f, 20.0f, -20.0f, -20.0f, 20.0f };

    for (int numChannels : { 1, 2 })
    {
        SCOPED_TRACE (numChannels);
        const std::vector<std::vector<float>> samples ((size_t) numChannels, beyond);
        replaceWithBlock (folder.getChildFile ("in.wav"),
                          testfiles::wavFile (3, 32, numChannels, fileRate, testfiles::floatBytes (samples, 32, false)));
        folder.getChildFile ("out.wav").deleteFile();

        const auto result = run ("--mode bypass $/in.wav -o $/out.wav");
        ASSERT_EQ (result.exitCode, 0) << result.errorText;

        const auto reader = openReader (folder.getChildFile ("out.wav"));
        ASSERT_NE (reader, nullptr);
        juce::AudioBuffer<float> output (numChannels, (int) beyond.size());
        ASSERT_TRUE (reader->read (&output, 0, output.getNumSamples(), 0, true, true));

        for (int i = 0; i < (int) beyond.size(); ++i)
        {
            EXPECT_EQ (output.getSample (0, i), limitedLeft[(size_t) i]) << "sample " << i;

            if (numChannels == 2)
            {
                EXPECT_EQ (output.getSample (1, i), limitedRight[(size_t) i]) << "sample " << i;
            }
        }
    }
}

TEST_F (RendererCli, RefusesSampleFormatsThatCouldNotComeBackExactly)
{
    struct Case
    {
        Kind kind;
        int bits;
        bool floatingPoint;
        const char* output;
        const char* messagePart;
    };

    const Case cases[] = {
        { Kind::wav, 32, false, "wav", "32-bit integer samples would not come back exactly" },
        { Kind::aiff, 32, false, "aiff", "32-bit integer samples would not come back exactly" },
        { Kind::aiffLittleEndian, 32, false, "wav", "32-bit integer samples would not come back exactly" },
        { Kind::flac, 32, false, "flac", "32-bit integer samples would not come back exactly" },
        { Kind::flac, 28, false, "flac", "28-bit integer samples would not come back exactly" },
        { Kind::wav, 64, true, "wav", "64-bit float samples would not come back exactly" },
        { Kind::aiff, 64, true, "wav", "64-bit float samples would not come back exactly" },
        { Kind::wav, 32, true, "flac", "FLAC cannot hold the input's 32-bit float samples (use .wav)" },
        { Kind::wav, 32, true, "aiff", "AIFF cannot hold the input's 32-bit float samples (use .wav)" },
        { Kind::aiff, 32, true, "aif", "AIFF cannot hold the input's 32-bit float samples (use .wav)" },
        { Kind::oggVorbis, 32, true, "flac", "Ogg Vorbis decodes to 32-bit float samples, which FLAC cannot hold" },
        { Kind::wav, 16, false, "ogg", "lossy" },
        { Kind::oggVorbis, 32, true, "ogg", "lossy" },
    };

    for (const auto& c : cases)
    {
        const auto name = juce::String ("in.") + (c.kind == Kind::flac ? "flac" : c.kind == Kind::wav ? "wav" : c.kind == Kind::oggVorbis ? "ogg" : "aiff");
        SCOPED_TRACE (name + " (" + juce::String (c.bits) + "-bit) to " + c.output);
        makeInput (folder, name, c.kind, c.bits, c.floatingPoint, 2);

        const auto result = run ("$/" + name + " -o $/out." + c.output);
        EXPECT_EQ (result.exitCode, 1);
        EXPECT_NE (result.errorText.find (c.messagePart), std::string::npos) << result.errorText;
        EXPECT_TRUE (result.saidOneLine()) << result.errorText;
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
        folder.getChildFile (name).deleteFile();
    }
}

TEST_F (RendererCli, WritesSampleRatesUpToWhatTheOutputFormatHolds)
{
    struct Case
    {
        int fileRate;
        const char* output;
        const char* messagePart; // nothing when the rate fits
    };

    const Case cases[] = {
        { 65535, "flac", nullptr },
        { 655350, "flac", nullptr },
        { 655351, "flac", "FLAC cannot hold a sample rate of 655351 Hz (use .wav)" },
        { 528192, "flac", "FLAC cannot hold a sample rate of 528192 Hz (use .wav)" },
        { (1 << 30) - 1, "aiff", nullptr },
        { 1 << 30, "aiff", "AIFF cannot hold a sample rate of 1073741824 Hz (use .wav)" },
        { 536870911, "wav", nullptr },
        { 536870912, "wav", "WAV cannot hold a sample rate of 536870912 Hz with 2 channels of 16-bit samples" },
    };

    const auto data = testfiles::integerBytes (testfiles::integerSamples (2, 16, 100), 16, false, true);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.fileRate);
        replaceWithBlock (folder.getChildFile ("in.wav"), testfiles::wavFile (1, 16, 2, c.fileRate, data));
        const auto output = folder.getChildFile (juce::String ("out.") + c.output);
        output.deleteFile();

        const auto result = run ("$/in.wav -o " + output.getFullPathName());

        if (c.messagePart == nullptr)
        {
            EXPECT_EQ (result.exitCode, 0) << result.errorText;
            const auto reader = openReader (output);
            ASSERT_NE (reader, nullptr);
            EXPECT_EQ (reader->sampleRate, (double) c.fileRate);
        }
        else
        {
            EXPECT_EQ (result.exitCode, 1);
            EXPECT_NE (result.errorText.find (c.messagePart), std::string::npos) << result.errorText;
            EXPECT_TRUE (result.saidOneLine()) << result.errorText;
            EXPECT_FALSE (output.exists());
        }
    }
}

TEST_F (RendererCli, RefusesWavAndAiffDataItDoesNotRead)
{
    const auto pcm = testfiles::integerBytes (testfiles::integerSamples (2, 16, 100), 16, false, true);

    struct Case
    {
        juce::MemoryBlock file;
        const char* messagePart;
    };

    const Case cases[] = {
        { testfiles::wavFile (2, 16, 2, fileRate, pcm), "compressed or unknown WAV data (format code 0x0002)" },
        { testfiles::wavFile (1, 0, 2, fileRate, pcm), "0-bit integer samples are not a size it reads" },
        { testfiles::wavFile (1, 16, 0, fileRate, pcm), "no channels" },
        { testfiles::wavFile (1, 16, 2, 0, pcm), "sample rate (0 Hz) is not valid" },
        { testfiles::aiffFile ("ulaw", 16, 2, fileRate, 100, pcm), "compressed AIFF-C data ('ulaw')" },
        { testfiles::aiffFile (nullptr, 12, 2, fileRate, 100, pcm), "12-bit integer samples are not a size it reads" },
        { testfiles::aiffFile (nullptr, 16, 2, fileRate, 100, pcm, testfiles::iffChunk ("FVER", juce::MemoryBlock ("\x12\x34\x56\x78", 4))),
          "its AIFF-C version (FVER) is not one this tool reads" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.messagePart);
        replaceWithBlock (folder.getChildFile ("in.wav"), c.file);

        const auto result = run ("$/in.wav -o $/out.wav");
        EXPECT_EQ (result.exitCode, 1);
        EXPECT_NE (result.errorText.find (c.messagePart), std::string::npos) << result.errorText;
        EXPECT_TRUE (result.saidOneLine()) << result.errorText;
        EXPECT_TRUE (folderHoldsOnly ({ "in.wav" }));
    }
}

TEST_F (RendererCli, CarriesMetadataListsUpTo256ItemsAndRefusesLongerOnes)
{
    // The framework's readers and writers search a flat list for every marker
    // they read or write: a few thousand take minutes. 256 of each kind pass,
    // into every output format and back.
    auto cues = [] (juce::uint64 declared, int present)
    {
        juce::MemoryBlock body;
        testfiles::appendInteger (body, declared, 4, false);

        for (int i = 0; i < present; ++i)
            for (juce::uint64 field : { (juce::uint64) i + 1, (juce::uint64) i, (juce::uint64) 0x61746164, (juce::uint64) 0,
                                        (juce::uint64) 0, (juce::uint64) i })
                testfiles::appendInteger (body, field, 4, false);

        return testfiles::riffChunk ("cue ", body);
    };

    auto associated = [] (const char* kind, int count)
    {
        juce::MemoryBlock body ("adtl", 4);

        for (int i = 0; i < count; ++i)
        {
            juce::MemoryBlock item;
            testfiles::appendInteger (item, (juce::uint64) i + 1, 4, false);
            item.append ("text", 5);
            const auto chunk = testfiles::riffChunk (kind, item);
            body.append (chunk.getData(), chunk.getSize());
        }

        return testfiles::riffChunk ("LIST", body);
    };

    auto markers = [] (juce::uint64 declared, int present)
    {
        juce::MemoryBlock body;
        testfiles::appendInteger (body, declared, 2, true);

        for (int i = 0; i < present; ++i)
        {
            testfiles::appendInteger (body, (juce::uint64) i + 1, 2, true); // id
            testfiles::appendInteger (body, (juce::uint64) i, 4, true);     // position
            body.append ("\x04mark\0", 6);                                  // text, padded to even
        }

        return testfiles::iffChunk ("MARK", body);
    };

    auto comments = [] (juce::uint64 declared, int present)
    {
        juce::MemoryBlock body;
        testfiles::appendInteger (body, declared, 2, true);

        for (int i = 0; i < present; ++i)
        {
            testfiles::appendInteger (body, (juce::uint64) i, 4, true);     // time
            testfiles::appendInteger (body, (juce::uint64) i + 1, 2, true); // marker
            testfiles::appendInteger (body, 4, 2, true);
            body.append ("note", 4);
        }

        return testfiles::iffChunk ("COMT", body);
    };

    auto join = [] (std::initializer_list<juce::MemoryBlock> blocks)
    {
        juce::MemoryBlock joined;

        for (const auto& block : blocks)
            joined.append (block.getData(), block.getSize());

        return joined;
    };

    const auto samples = testfiles::integerSamples (2, 16, 300);
    auto wav = [&] (const juce::MemoryBlock& chunks)
    { return testfiles::wavFile (1, 16, 2, fileRate, testfiles::integerBytes (samples, 16, false, true), chunks); };
    auto aiff = [&] (const juce::MemoryBlock& chunks)
    { return testfiles::aiffFile (nullptr, 16, 2, fileRate, 300, testfiles::integerBytes (samples, 16, true, false), chunks); };

    struct Case
    {
        const char* name;
        juce::MemoryBlock file;
        const char* messagePart; // nothing when every output format takes it
    };

    const Case cases[] = {
        { "wav, 256 of each", wav (join ({ cues (256, 256), associated ("labl", 256), associated ("note", 128), associated ("note", 128) })), nullptr },
        { "aiff, 256 of each", aiff (join ({ markers (256, 256), comments (256, 256) })), nullptr },
        { "wav, 257 cue points", wav (cues (257, 257)), "its 'cue ' chunk lists 257 cue points, more than the 256 this tool reads" },
        { "wav, 257 labels in two lists", wav (join ({ associated ("labl", 200), associated ("labl", 57) })), "lists 257 labels" },
        { "wav, cue count beyond its chunk", wav (cues (0x7fffffff, 1)), "declares 2147483647 cue points in room for 1" },
        { "aiff, 257 markers", aiff (markers (257, 257)), "its 'MARK' chunk lists 257 markers" },
        { "aiff, marker count beyond its chunk", aiff (markers (34050, 3)), "declares 34050 markers in room for 4" },
        { "aiff, comment count beyond its chunk", aiff (comments (8705, 1)), "declares 8705 comments in room for 1" },
        { "aiff, empty marker chunk", aiff (testfiles::iffChunk ("MARK", {})), "declares 21331 markers in room for 0" }, // "SS" of SSND
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        replaceWithBlock (folder.getChildFile ("in.audio"), c.file);

        for (const char* output : { "out.wav", "out.aiff", "out.flac" })
        {
            SCOPED_TRACE (output);
            const auto result = run (juce::String ("$/in.audio -o $/") + output);

            if (c.messagePart == nullptr)
            {
                EXPECT_EQ (result.exitCode, 0) << result.errorText;
                EXPECT_TRUE (folder.getChildFile (output).deleteFile());
            }
            else
            {
                EXPECT_EQ (result.exitCode, 1);
                EXPECT_NE (result.errorText.find (c.messagePart), std::string::npos) << result.errorText;
                EXPECT_TRUE (result.saidOneLine()) << result.errorText;
                EXPECT_TRUE (folderHoldsOnly ({ "in.audio" }));
            }
        }
    }
}

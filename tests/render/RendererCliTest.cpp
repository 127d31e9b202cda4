// orvanta-render as a user runs it: exit codes, messages, formats, the
// temporary-file rule, and output that matches the processor run in-process.

#include "PluginProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <sys/wait.h>

namespace
{
struct RunResult
{
    int exitCode = -1;
    std::string errorText;
    std::string outputText;
};

// Runs a shell command line, collecting its standard output and error.
RunResult runShell (const juce::String& commandLine)
{
    const auto stderrFile = juce::File::createTempFile ("stderr");
    const auto command = "{ " + commandLine + "; } 2> " + stderrFile.getFullPathName().quoted();

    RunResult result;

    if (auto* pipe = popen (command.toRawUTF8(), "r"))
    {
        char chunk[4096];
        size_t n = 0;

        while ((n = fread (chunk, 1, sizeof (chunk), pipe)) > 0)
            result.outputText.append (chunk, n);

        const int status = pclose (pipe);
        result.exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
    }

    result.errorText = stderrFile.loadFileAsString().toStdString();
    stderrFile.deleteFile();
    return result;
}

RunResult runRenderer (const juce::String& arguments)
{
    return runShell (juce::String (ORVANTA_RENDER_BINARY).quoted() + " " + arguments);
}

class RendererCli : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getNonexistentChildFile ("orvanta-render-test", "", false);
        ASSERT_TRUE (folder.createDirectory());
    }

    void TearDown() override { folder.deleteRecursively(); }

    // A test tone with level changes; float or 16-bit integer WAV.
    juce::File writeInput (const juce::String& name, int numChannels, int bitsPerSample, double sampleRate = 44100.0,
                           int numSamples = 30000)
    {
        const auto file = folder.getChildFile (name);
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (file.createOutputStream().release(), sampleRate, (unsigned) numChannels, bitsPerSample, {}, 0));
        EXPECT_NE (writer, nullptr);

        juce::AudioBuffer<float> buffer (numChannels, numSamples);

        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < numSamples; ++i)
                buffer.setSample (c, i, (float) ((i / 5000 % 2 == 0 ? 0.02 : 0.4) * std::sin (0.05 * i + c)));

        writer->writeFromAudioSampleBuffer (buffer, 0, numSamples);
        return file;
    }

    static std::unique_ptr<juce::AudioFormatReader> open (const juce::File& file)
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        return std::unique_ptr<juce::AudioFormatReader> (formats.createReaderFor (file));
    }

    static juce::AudioBuffer<float> readAll (const juce::File& file)
    {
        auto reader = open (file);
        juce::AudioBuffer<float> buffer ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);
        return buffer;
    }

    bool folderHoldsOnly (std::initializer_list<const char*> names) const
    {
        const auto files = folder.findChildFiles (juce::File::findFiles, false, "*", juce::File::FollowSymlinks::no);

        if (files.size() != (int) names.size())
            return false;

        for (const auto* name : names)
            if (! folder.getChildFile (name).existsAsFile())
                return false;

        return true;
    }

    juce::File folder;
};
} // namespace

TEST_F (RendererCli, HelpPrintsUsageAndSucceeds)
{
    const auto result = runRenderer ("--help");
    EXPECT_EQ (result.exitCode, 0);
    EXPECT_NE (result.outputText.find ("Usage: orvanta-render"), std::string::npos);
}

TEST_F (RendererCli, RefusesBadRequestsWithOneLineAndNoOutputFile)
{
    writeInput ("in.wav", 2, 32);
    writeInput ("surround.wav", 6, 16);
    folder.getChildFile ("noise.wav").replaceWithText ("this is not audio");

    struct Case
    {
        const char* arguments;
        const char* messagePart;
    };

    // $ stands for the test's folder.
    const Case cases[] = {
        { "$/missing.wav -o $/out.wav", "no such file" },
        { "$/noise.wav -o $/out.wav", "not an audio file" },
        { "$/surround.wav -o $/out.wav", "6 channels" },
        { "--mode Loud $/in.wav -o $/out.wav", "unknown mode" },
        { "--mode 1.5 $/in.wav -o $/out.wav", "unknown mode" },
        { "--block 0 $/in.wav -o $/out.wav", "block size" },
        { "$/in.wav", "no output" },
        { "$/in.wav -o $/in.wav", "overwrite the input" },
        { "$/in.wav -o $/./in.wav", "overwrite the input" },
        { "$/in.wav -o $/no-such-folder/out.wav", "folder does not exist" },
        { "$/in.wav -o $/out.mp9", "use a .wav" },
        { "--frobnicate $/in.wav -o $/out.wav", "unknown option" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.arguments);
        const auto result = runRenderer (juce::String (c.arguments).replace ("$", folder.getFullPathName()));
        EXPECT_NE (result.exitCode, 0);
        EXPECT_NE (result.errorText.find (c.messagePart), std::string::npos) << result.errorText;
        EXPECT_EQ (std::count (result.errorText.begin(), result.errorText.end(), '\n'), 1) << result.errorText;
        EXPECT_TRUE (folderHoldsOnly ({ "in.wav", "surround.wav", "noise.wav" }));
    }
}

TEST_F (RendererCli, WritesEveryOutputFormatItNames)
{
    const auto input = writeInput ("in.wav", 2, 16, 48000.0);

    for (const char* name : { "out.wav", "out.flac", "out.aiff", "out.aif" })
    {
        SCOPED_TRACE (name);
        const auto output = folder.getChildFile (name);
        const auto result = runRenderer (input.getFullPathName().quoted() + " -o " + output.getFullPathName().quoted());
        ASSERT_EQ (result.exitCode, 0) << result.errorText;

        const auto reader = open (output);
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->sampleRate, 48000.0);
        EXPECT_EQ (reader->numChannels, 2u);
        EXPECT_EQ (reader->bitsPerSample, 16u);
        EXPECT_EQ (reader->lengthInSamples, open (input)->lengthInSamples);
    }
}

TEST_F (RendererCli, BypassGivesBackEveryIntegerSampleUnchanged)
{
    for (int bits : { 16, 24 })
    {
        SCOPED_TRACE (bits);

        // Every step near full scale in both directions, where rounding differs most.
        const int top = (1 << (bits - 1)) - 1;
        juce::AudioBuffer<float> ramp (1, 4000);
        std::vector<int> expected;

        for (int i = 0; i < 4000; ++i)
            expected.push_back (i < 2000 ? top - i : -top - 1 + (i - 2000));

        const auto input = folder.getChildFile ("ramp-" + juce::String (bits) + ".wav");
        {
            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatWriter> writer (
                wav.createWriterFor (input.createOutputStream().release(), 48000.0, 1, bits, {}, 0));
            std::vector<int> leftAligned;
            for (int value : expected)
                leftAligned.push_back ((int) ((juce::uint32) value << (32 - bits)));
            const int* channels[] = { leftAligned.data(), nullptr };
            ASSERT_TRUE (writer->write (channels, (int) leftAligned.size()));
        }

        const auto output = folder.getChildFile ("bypass-" + juce::String (bits) + ".wav");
        const auto result = runRenderer ("--mode bypass " + input.getFullPathName().quoted() + " -o " + output.getFullPathName().quoted());
        ASSERT_EQ (result.exitCode, 0) << result.errorText;

        const auto reader = open (output);
        std::vector<int> actual (expected.size());
        int* destination[] = { actual.data() };
        ASSERT_TRUE (reader->read (destination, 1, 0, (int) actual.size(), false));

        for (size_t i = 0; i < actual.size(); ++i)
            ASSERT_EQ (actual[i] >> (32 - bits), expected[i]) << "sample " << i;
    }
}

TEST_F (RendererCli, ShowsProgressOnlyOnATerminalAndOnlyForLongFiles)
{
    const auto longInput = writeInput ("long.wav", 2, 16, 8000.0, 8000 * 8);
    const auto shortInput = writeInput ("short.wav", 2, 16, 8000.0, 8000 * 2);
    const auto output = folder.getChildFile ("out.wav").getFullPathName().quoted();

    // Not a terminal: nothing on stderr at all.
    const auto piped = runRenderer (longInput.getFullPathName().quoted() + " -o " + output);
    ASSERT_EQ (piped.exitCode, 0);
    EXPECT_EQ (piped.errorText, "");

    // Under a pseudo-terminal (script(1)), the long file draws the bar up to 100 %.
    auto onTerminal = [&] (const juce::File& input)
    {
        const auto command = juce::String (ORVANTA_RENDER_BINARY).quoted() + " " + input.getFullPathName().quoted()
                             + " -o " + output;
        return runShell ("script -qec " + command.quoted ('\'') + " /dev/null").outputText;
    };

    EXPECT_NE (onTerminal (longInput).find ("100%"), std::string::npos);
    EXPECT_EQ (onTerminal (shortInput).find ("%"), std::string::npos);
}

TEST_F (RendererCli, KeepsRateChannelsAndFormatAndMatchesTheProcessor)
{
    struct Case
    {
        int numChannels, bitsPerSample;
        const char* mode;
        float modeValue;
    };

    const Case cases[] = {
        { 2, 32, "Powerful", 1.0f / 3.0f },
        { 1, 32, "gentle", 1.0f / 9.0f },
        { 2, 16, "0.2222222", 0.2222222f },
        { 2, 32, "BYPASS", 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.mode);
        const auto input = writeInput ("in-" + juce::String (c.numChannels) + "-" + juce::String (c.bitsPerSample) + ".wav",
                                       c.numChannels, c.bitsPerSample);
        const auto output = folder.getChildFile ("out.wav");
        output.deleteFile();

        const auto result = runRenderer ("--mode " + juce::String (c.mode) + " --block 300 "
                                         + input.getFullPathName().quoted() + " -o " + output.getFullPathName().quoted());
        ASSERT_EQ (result.exitCode, 0) << result.errorText;

        const auto inReader = open (input);
        const auto outReader = open (output);
        ASSERT_NE (outReader, nullptr);
        EXPECT_EQ (outReader->sampleRate, inReader->sampleRate);
        EXPECT_EQ (outReader->numChannels, inReader->numChannels);
        EXPECT_EQ (outReader->bitsPerSample, inReader->bitsPerSample);
        EXPECT_EQ (outReader->usesFloatingPointData, inReader->usesFloatingPointData);
        EXPECT_EQ (outReader->lengthInSamples, inReader->lengthInSamples);

        if (c.bitsPerSample != 32)
            continue; // integer output is quantised; the float cases compare exactly

        // The same processing in-process, in one block.
        auto expected = readAll (input);
        OrvantaAudioProcessor processor;
        processor.setPlayConfigDetails (c.numChannels, c.numChannels, inReader->sampleRate, expected.getNumSamples());
        processor.getModeParameter().setValueNotifyingHost (c.modeValue);
        juce::MidiBuffer midi;
        processor.processBlock (expected, midi);

        const auto actual = readAll (output);

        for (int channel = 0; channel < c.numChannels; ++channel)
            EXPECT_EQ (std::memcmp (actual.getReadPointer (channel), expected.getReadPointer (channel),
                                    sizeof (float) * (size_t) expected.getNumSamples()),
                       0)
                << "channel " << channel;
    }
}

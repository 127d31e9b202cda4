// orvanta-render as a user runs it: exit codes, messages, the command line's
// limits, the temporary-file rule, and output that matches the processor run
// in-process.

#include "PluginProcessor.h"
#include "RendererCliFixture.h"

#include <unistd.h>

TEST_F (RendererCli, HelpPrintsUsageAndSucceeds)
{
    const auto result = runRenderer ("--help");
    EXPECT_EQ (result.exitCode, 0);
    EXPECT_NE (result.outputText.find ("Usage: orvanta-render"), std::string::npos);
}

// Seven inputs are made once, one for each way a request can be unusable, and then every bad
// command line is run against that same folder. After each refusal the folder is checked to be
// unchanged, so no refusal may leave an output or a temporary file behind.
TEST_F (RendererCli, RefusesBadRequestsWithOneLineAndNoOutputFile)
{
    writeInput ("in.wav", 2, 32);
    writeInput ("surround.wav", 6, 16);
    // The fourth argument is the sample rate, so slow.wav is a 500 Hz file, under the 1000 Hz
    // floor the "below the 1000 Hz" case expects.
    writeInput ("slow.wav", 1, 16, 500.0, 1000);
    // Text under a .wav name, so the extension alone cannot make it pass as audio.
    folder.getChildFile ("noise.wav").replaceWithText ("this is not audio");
    ASSERT_TRUE (folder.getChildFile ("sub").createDirectory());
    // The link target "in.wav" is relative and resolves inside the test folder. Both link.wav and
    // hard.wav reach the same file as in.wav, so the "overwrite the input" cases pass only if the
    // renderer compares the files themselves, not the path strings.
    ASSERT_EQ (symlink ("in.wav", folder.getChildFile ("link.wav").getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ (link (folder.getChildFile ("in.wav").getFullPathName().toRawUTF8(),
                     folder.getChildFile ("hard.wav").getFullPathName().toRawUTF8()),
               0);

    struct Case
    {
        const char* arguments;
        const char* messagePart;
        int exitCode; // 2: the command line itself is wrong; 1: a file cannot be read or written
    };

    // $ stands for the test's folder.
    const Case cases[] = {
        { "$/missing.wav -o $/out.wav", "no such file", 1 },
        { "$/noise.wav -o $/out.wav", "not an audio file", 1 },
        { "$/surround.wav -o $/out.wav", "6 channels", 1 },
        { "$/slow.wav -o $/out.wav", "below the 1000 Hz", 1 },
        { "$/sub -o $/out.wav", "is a folder", 1 },
        { "$/in.wav -o $/sub", "is a folder", 1 },
        { "--mode Loud $/in.wav -o $/out.wav", "unknown mode \"Loud\"", 2 },
        { "--mode . $/in.wav -o $/out.wav", "unknown mode \".\"", 2 },
        { "--mode '' $/in.wav -o $/out.wav", "unknown mode \"\"", 2 },
        { "--mode= $/in.wav -o $/out.wav", "unknown mode \"\"", 2 },
        { "--mode inf $/in.wav -o $/out.wav", "unknown mode", 2 },
        { "--mode nan $/in.wav -o $/out.wav", "unknown mode", 2 },
        { "--mode 1e400 $/in.wav -o $/out.wav", "unknown mode", 2 },
        { "--mode 1e-3 $/in.wav -o $/out.wav", "unknown mode", 2 },
        { "--mode 0x0 $/in.wav -o $/out.wav", "unknown mode", 2 },
        { "--mode -0 $/in.wav -o $/out.wav", "unknown mode \"-0\"", 2 },
        { "--mode 0.1.2 $/in.wav -o $/out.wav", "unknown mode", 2 },
        { "--mode 1.5 $/in.wav -o $/out.wav", "beyond Powerful", 2 },
        { "--mode 1 $/in.wav -o $/out.wav", "beyond Powerful", 2 },
        { "--mode 0.3333334 $/in.wav -o $/out.wav", "beyond Powerful", 2 },
        { "--mode 0.39 $/in.wav -o $/out.wav", "beyond Powerful", 2 },
        { "--block 0 $/in.wav -o $/out.wav", "from 1 to 1048576, not \"0\"", 2 },
        { "--block 1048577 $/in.wav -o $/out.wav", "from 1 to 1048576", 2 },
        { "--block 99999999999999999999 $/in.wav -o $/out.wav", "from 1 to 1048576", 2 },
        { "--block -5 $/in.wav -o $/out.wav", "from 1 to 1048576", 2 },
        { "--block 1e3 $/in.wav -o $/out.wav", "from 1 to 1048576", 2 },
        { "--block 0x10 $/in.wav -o $/out.wav", "from 1 to 1048576", 2 },
        { "--block '' $/in.wav -o $/out.wav", "from 1 to 1048576, not \"\"", 2 },
        { "--block 64 --block=128 $/in.wav -o $/out.wav", "option --block is given twice", 2 },
        { "--mode Gentle -m Medium $/in.wav -o $/out.wav", "option -m is given twice", 2 },
        { "$/in.wav -o $/out.wav -o $/other.wav", "option -o is given twice", 2 },
        { "$/in.wav -o", "option -o needs a value", 2 },
        { "$/in.wav -o --mode Gentle", "option -o needs a value", 2 },
        { "$/in.wav -o ''", "output file name is empty", 2 },
        { "'' -o $/out.wav", "input file name is empty", 2 },
        { "$/in.wav", "no output", 2 },
        { "$/in.wav $/surround.wav -o $/out.wav", "exactly one input", 2 },
        { "--frobnicate $/in.wav -o $/out.wav", "unknown option", 2 },
        { "$/in.wav -o $/in.wav", "overwrite the input", 1 },
        { "$/in.wav -o $/./in.wav", "overwrite the input", 1 },
        { "$/in.wav -o $/sub/../in.wav", "overwrite the input", 1 },
        { "$/in.wav -o $/link.wav", "overwrite the input", 1 },
        { "$/link.wav -o $/in.wav", "overwrite the input", 1 },
        { "$/in.wav -o $/hard.wav", "overwrite the input", 1 },
        { "$/in.wav -o $/no-such-folder/out.wav", "folder does not exist", 1 },
        { "$/in.wav -o $/out.mp9", "use a .wav", 1 },
        { "$/in.wav -o $/out", "use a .wav", 1 },
        { "$/in.wav -o $/out.ogg", "lossy", 1 },
    };

    // Each case runs the renderer once; a failing expectation names the case through SCOPED_TRACE.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.arguments);
        const auto result = run (c.arguments);
        EXPECT_EQ (result.exitCode, c.exitCode);
        EXPECT_NE (result.errorText.find (c.messagePart), std::string::npos) << result.errorText;
        // A refusal is a single line on stderr, whatever its exit code.
        EXPECT_TRUE (result.saidOneLine()) << result.errorText;
        // Exactly the seven files made above must remain. There must be no out.wav or other.wav,
        // even from cases where the input was readable and the error came later.
        EXPECT_TRUE (folderHoldsOnly ({ "in.wav", "surround.wav", "slow.wav", "noise.wav", "sub", "link.wav", "hard.wav" }));
        // Two cases name sub as a path part ("-o $/sub", "$/sub/../in.wav"), so the folder must
        // also still be empty.
        EXPECT_EQ (folder.getChildFile ("sub").getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    }
}

TEST_F (RendererCli, RefusesAnInputItMayNotRead)
{
    // Root ignores permission bits, so a file with mode 0 would still open and the refusal could
    // not be shown.
    if (geteuid() == 0)
        GTEST_SKIP() << "root reads every file, whatever its permissions";

    const auto input = writeInput ("locked.wav", 2, 16);
    // Mode 0 clears every read, write and execute bit for owner, group and others.
    ASSERT_EQ (chmod (input.getFullPathName().toRawUTF8(), 0), 0);

    const auto result = run ("$/locked.wav -o $/out.wav");
    EXPECT_EQ (result.exitCode, 1);
    EXPECT_NE (result.errorText.find ("permission denied"), std::string::npos) << result.errorText;
    EXPECT_TRUE (result.saidOneLine()) << result.errorText;
    // The refused run leaves only the locked input: no output file and no partial one.
    EXPECT_TRUE (folderHoldsOnly ({ "locked.wav" }));
}

TEST_F (RendererCli, AcceptsTheLargestBlockAndModesBetweenPositions)
{
    const auto input = writeInput ("in.wav", 2, 32, 44100.0, 3000);

    // A value between two positions runs the nearer one, as the knob does:
    // 0.15 is nearest 1/9 (Gentle), 0.05 nearest 0 (bypass).
    struct Case
    {
        const char* arguments;
        const char* sameAs;
    };

    // Each case renders twice, once with `arguments` and once with `sameAs`, and the two outputs
    // must match bit for bit. With the positions 0, 1/9 and 1/3, the midpoint between bypass and
    // Gentle is 1/18 ≈ 0.0556: 0.06 falls on the Gentle side and 0.05 on the bypass side. An empty
    // `sameAs` runs with neither option, so the last case passes only if the `=` forms and the
    // zero-padded 512 render what the renderer renders by default.
    const Case cases[] = {
        { "--mode 0.15", "--mode Gentle" },
        { "--mode .3", "--mode Powerful" },
        { "--mode 0.3333333", "--mode Powerful" },
        { "--mode 0.06", "--mode Gentle" },
        { "--mode 0.05", "--mode bypass" },
        { "--mode 0. --block 1048576", "--mode bypass --block 7" },
        { "--mode=Medium --block=0000512", "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.arguments);
        const auto first = run (juce::String (c.arguments) + " $/in.wav -o $/first.wav");
        const auto second = run (juce::String (c.sameAs) + " $/in.wav -o $/second.wav");
        // ASSERT so a failed run does not go on to read a missing file.
        ASSERT_EQ (first.exitCode, 0) << first.errorText;
        ASSERT_EQ (second.exitCode, 0) << second.errorText;
        // A successful run that is not on a terminal writes nothing to stderr.
        EXPECT_EQ (first.errorText, "");

        const auto a = readAll (folder.getChildFile ("first.wav"));
        const auto b = readAll (folder.getChildFile ("second.wav"));
        ASSERT_EQ (a.getNumSamples(), b.getNumSamples());

        // The input is stereo. memcmp compares float bit patterns, so even a sign change of zero
        // counts as a difference.
        for (int channel = 0; channel < 2; ++channel)
            EXPECT_EQ (std::memcmp (a.getReadPointer (channel), b.getReadPointer (channel), sizeof (float) * (size_t) a.getNumSamples()), 0);
    }
}

// The output format follows the extension alone; .aiff and .aif are both accepted. Each result
// must keep the input's 48 kHz rate, two channels, 16 bits and length.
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

        // For 16 bits, top = 32767. The first 2000 samples count down from 32767 to 30768, and the
        // next 2000 count up from -32768 to -30769, covering both ends of the integer range.
        for (int i = 0; i < 4000; ++i)
            expected.push_back (i < 2000 ? top - i : -top - 1 + (i - 2000));

        const auto input = folder.getChildFile ("ramp-" + juce::String (bits) + ".wav");
        {
            juce::WavAudioFormat wav;
            const auto writer = createAudioWriter (wav, input.createOutputStream(), 48000.0, 1, bits);
            std::vector<int> leftAligned;
            for (int value : expected)
                leftAligned.push_back ((int) ((juce::uint32) value << (32 - bits)));
            // The channel pointer array is ended by a null entry.
            const int* channels[] = { leftAligned.data(), nullptr };
            // The enclosing block ends the writer's life before the renderer runs, so the renderer
            // reads a finished file.
            ASSERT_TRUE (writer->write (channels, (int) leftAligned.size()));
        }

        const auto output = folder.getChildFile ("bypass-" + juce::String (bits) + ".wav");
        const auto result = runRenderer ("--mode bypass " + input.getFullPathName().quoted() + " -o " + output.getFullPathName().quoted());
        ASSERT_EQ (result.exitCode, 0) << result.errorText;

        const auto reader = open (output);
        std::vector<int> actual (expected.size());
        int* destination[] = { actual.data() };
        // With an int destination the reader returns left-aligned 32-bit samples, the same layout
        // that was written. The final argument false means no copying into missing channels.
        ASSERT_TRUE (reader->read (destination, 1, 0, (int) actual.size(), false));

        for (size_t i = 0; i < actual.size(); ++i)
            ASSERT_EQ (actual[i] >> (32 - bits), expected[i]) << "sample " << i;
    }
}

TEST_F (RendererCli, ShowsProgressOnlyOnATerminalAndOnlyForLongFiles)
{
    // Both files are 8 kHz stereo: 64000 frames (8 s) and 16000 frames (2 s). The expectations
    // below need the progress bar to show for the first and not for the second.
    const auto longInput = writeInput ("long.wav", 2, 16, 8000.0, 8000 * 8);
    const auto shortInput = writeInput ("short.wav", 2, 16, 8000.0, 8000 * 2);
    const auto output = folder.getChildFile ("out.wav").getFullPathName().quoted();

    // Not a terminal: nothing on stderr at all.
    const auto piped = runRenderer (longInput.getFullPathName().quoted() + " -o " + output);
    ASSERT_EQ (piped.exitCode, 0);
    // Through a pipe, stderr stays completely empty, even for the long file.
    EXPECT_EQ (piped.errorText, "");

    // Under a pseudo-terminal (script(1)), the long file draws the bar up to 100 %.
    auto onTerminal = [&] (const juce::File& input)
    {
        const auto command = juce::String (ORVANTA_RENDER_BINARY).quoted() + " " + input.getFullPathName().quoted()
                             + " -o " + output;
        // script -q suppresses its own messages, -e passes on the child's exit code, -c gives the
        // command, and /dev/null discards the typescript. Whatever the renderer drew on the
        // pseudo-terminal comes back on script's stdout, so outputText is read rather than
        // errorText.
        return runShell ("script -qec " + command.quoted ('\'') + " /dev/null").outputText;
    };

    EXPECT_NE (onTerminal (longInput).find ("100%"), std::string::npos);
    // The short file must draw no percentage at all, not even 0%.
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

    // Mode names are matched without regard to case, as "gentle" and "BYPASS" show. A number is
    // taken as the parameter value itself; `modeValue` is the value the in-process reference is
    // given for the same mode.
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
        // Every case writes to the same out.wav, so the previous case's file is removed first. The
        // reader then sees only what this run made.
        output.deleteFile();

        // --block 300 makes the renderer work in many 300-frame blocks, while the reference below
        // processes the whole file in one call. Equal output shows that block size does not change
        // the result.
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
        // The block size is set to the file's full length, so a single processBlock call may take
        // the whole buffer.
        processor.setPlayConfigDetails (c.numChannels, c.numChannels, inReader->sampleRate, expected.getNumSamples());
        // The mode parameter receives the same value the --mode argument names, for example 1/3
        // for Powerful.
        processor.getModeParameter().setValueNotifyingHost (c.modeValue);
        juce::MidiBuffer midi;
        // The buffer is processed in place, so afterwards `expected` holds the reference output.
        processor.processBlock (expected, midi);

        const auto actual = readAll (output);

        // Float output is compared bit for bit, channel by channel, against the in-process result.
        for (int channel = 0; channel < c.numChannels; ++channel)
            EXPECT_EQ (std::memcmp (actual.getReadPointer (channel), expected.getReadPointer (channel),
                                    sizeof (float) * (size_t) expected.getNumSamples()),
                       0)
                << "channel " << channel;
    }
}

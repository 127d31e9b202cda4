// orvanta-render --loudness / --target as a user runs it: the written files
// measured independently (LoudnessMeter, libebur128) against the target and
// the ceiling; dither; targets that cannot be met; arguments it refuses.

#include "FileLoudness.h"
#include "IntegratedLoudness.h"
#include "RendererCliFixture.h"
#include "TestAudioFiles.h"
#include "TestSpeech.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>

namespace
{
using Signal = std::vector<std::vector<float>>;

/** A WAV file holding exactly these samples: 32-bit float, or integers
    rounded to the file's own step (1 / 2^(bits - 1)), as the renderer reads them. */
juce::File writeWav (const juce::File& file, const Signal& signal, int sampleRate, int bits)
{
    juce::MemoryBlock data;

    if (bits == 32)
    {
        data = testfiles::floatBytes (signal, 32, false);
    }
    else
    {
        const double scale = std::ldexp (1.0, bits - 1);
        std::vector<std::vector<int>> integers;

        for (const auto& channel : signal)
        {
            integers.emplace_back();

            for (const float sample : channel)
                integers.back().push_back ((int) juce::jlimit (-scale, scale - 1.0, std::round (sample * scale)));
        }

        data = testfiles::integerBytes (integers, bits, false, true);
    }

    const auto bytes = testfiles::wavFile (bits == 32 ? 3 : 1, bits, (int) signal.size(), sampleRate, data);
    EXPECT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
    return file;
}

LoudnessMeter::Measurement measureFile (const juce::File& file)
{
    const auto result = FileLoudness::measure (file, file.getFileName());
    EXPECT_TRUE (result.measurement.has_value()) << result.error;
    return result.measurement.value_or (LoudnessMeter::Measurement {});
}

/** The integrated loudness to a hundredth of an LU, from the samples as read. */
double measureFinely (const juce::AudioBuffer<float>& samples, double sampleRate)
{
    IntegratedLoudness meter (samples.getNumChannels(), sampleRate, false);
    meter.addChannels (samples.getArrayOfReadPointers(), (size_t) samples.getNumSamples());
    return meter.getIntegratedLufs();
}

Signal scaled (Signal signal, double gain)
{
    for (auto& channel : signal)
        for (float& sample : channel)
            sample = (float) (sample * gain);

    return signal;
}

Signal speechWithQuarterRateBursts (int numChannels, double rate)
{
    constexpr double seconds = 8.0;

    // Speech peaking at -8 dBFS, and every 2 s 10 ms of a quarter-rate tone
    // whose samples stay at -6 dBFS while its true peak reaches -3 dBTP.
    auto signal = testspeech::speech (numChannels, rate, seconds, 0.4, 21);
    testspeech::addBursts (signal, testspeech::quarterRateTone (numChannels, rate, 0.01, 0.7), rate, 2.0);
    return signal;
}
} // namespace

TEST_F (RendererCli, TargetBringsEveryKindOfFileToItsLoudnessUnderItsCeiling)
{
    struct Case
    {
        const char* name;
        std::function<Signal (int numChannels, double rate)> make;
        int numChannels, rate, bits;
        const char* mode;
        const char* targetArguments;
        double lufs, ceilingDbtp;
        bool needsLimiter; // the gain alone would push true peaks over the ceiling
    };

    constexpr double seconds = 8.0;
    const Case cases[] = {
        { "quiet speech", [] (int c, double r) { return testspeech::speech (c, r, seconds, 0.03, 11); }, 2, 48000, 16,
          "bypass", "--target podcast", -16.0, -1.0, false },
        { "quiet speech, mono", [] (int c, double r) { return testspeech::speech (c, r, seconds, 0.03, 12); }, 1, 44100, 16,
          "bypass", "--target podcast", -19.0, -1.0, false },
        { "loud speech", [] (int c, double r) { return testspeech::speech (c, r, seconds, 0.95, 13); }, 2, 44100, 24,
          "bypass", "--target broadcast", -23.0, -1.0, false },
        { "loud speech, mono, float", [] (int c, double r) { return testspeech::speech (c, r, seconds, 0.95, 14); }, 1,
          48000, 32, "bypass", "--loudness -14", -14.0, -1.0, true },
        { "speech through Medium", [] (int c, double r) { return testspeech::speech (c, r, seconds, 0.5, 15); }, 2, 48000,
          16, "Medium", "--target podcast", -16.0, -1.0, false },
        { "loud speech, -12 LUFS at -2 dBTP", [] (int c, double r) { return testspeech::speech (c, r, seconds, 0.5, 16); },
          2, 48000, 16, "bypass", "--loudness -12 --true-peak -2", -12.0, -2.0, true },
        { "clicks on a quiet bed", [] (int c, double r) { return testspeech::clicksOnBed (c, r, seconds, 0.003, 0.9, 17); },
          2, 48000, 16, "bypass", "--target podcast", -16.0, -1.0, true },
        { "speech with quarter-rate tone bursts", speechWithQuarterRateBursts, 2, 44100, 24, "bypass", "--target podcast",
          -16.0, -1.0, true },
        { "full-scale quarter-rate tone", [] (int c, double r) { return testspeech::quarterRateTone (c, r, seconds, 1.4); },
          2, 48000, 32, "bypass", "--target broadcast", -23.0, -1.0, false },
    };

    // The output as --analyze reads it (LoudnessMeter: 0.1 LU steps, read
    // within some 0.07 LU) and to a hundredth of an LU.
    std::printf ("%-40s %9s %9s %8s %9s %9s %9s\n", "case", "in LUFS", "in dBTP", "target", "out LUFS", "(fine)",
                 "out dBTP");
    double worstMiss = 0.0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto input = writeWav (folder.getChildFile ("in.wav"), c.make (c.numChannels, c.rate), c.rate, c.bits);
        const auto output = folder.getChildFile ("out.wav");
        output.deleteFile();

        const auto result = run (juce::String ("--mode ") + c.mode + " " + c.targetArguments + " $/in.wav -o $/out.wav");
        ASSERT_EQ (result.exitCode, 0) << result.errorText;
        EXPECT_EQ (result.errorText, "");

        const auto before = measureFile (input);
        const auto after = measureFile (output);
        const auto written = readAll (output);
        const double fine = measureFinely (written, c.rate);
        worstMiss = std::max (worstMiss, std::abs (after.integratedLufs - c.lufs));

        EXPECT_NEAR (after.integratedLufs, c.lufs, 0.1);
        EXPECT_NEAR (fine, c.lufs, 0.05);
        EXPECT_LE (after.truePeakDbtp, c.ceilingDbtp);
        EXPECT_EQ (written.getNumSamples(), readAll (input).getNumSamples());

        // The case is what it claims: the gain alone would, or would not, lift
        // true peaks over the ceiling (in bypass, where the chain changes nothing).
        if (juce::String (c.mode) == "bypass")
        {
            EXPECT_EQ (before.truePeakDbtp + c.lufs - before.integratedLufs > c.ceilingDbtp + 0.5, c.needsLimiter);
        }

        std::printf ("%-40s %9.2f %9.2f %8.1f %9.2f %9.3f %9.2f\n", c.name, before.integratedLufs, before.truePeakDbtp,
                     c.lufs, after.integratedLufs, fine, after.truePeakDbtp);
        RecordProperty (c.name, (juce::String (after.integratedLufs, 3) + " LUFS (" + juce::String (fine, 3) + " finely), "
                                 + juce::String (after.truePeakDbtp, 3) + " dBTP (target " + juce::String (c.lufs, 1)
                                 + " LUFS, ceiling " + juce::String (c.ceilingDbtp, 1) + " dBTP)")
                                    .toStdString());
    }

    std::printf ("largest miss: %.3f LU\n", worstMiss);
    RecordProperty ("largest_miss_lu", std::to_string (worstMiss));
}

TEST_F (RendererCli, TargetGivesTheSameFileWhateverTheBlockSize)
{
    writeWav (folder.getChildFile ("in.wav"), testspeech::speech (2, 48000.0, 1.2, 0.6, 31), 48000, 16);

    for (const char* block : { "1", "100", "4096" })
        ASSERT_EQ (run (juce::String ("--target podcast --block ") + block + " $/in.wav -o $/out-" + block + ".wav").exitCode, 0);

    // Dither included: its noise depends on a sample's place, not on blocks.
    const auto reference = folder.getChildFile ("out-4096.wav");

    for (const char* other : { "out-1.wav", "out-100.wav" })
        EXPECT_TRUE (folder.getChildFile (other).hasIdenticalContentTo (reference)) << other;
}

TEST_F (RendererCli, DithersIntegerOutputsWhoseLevelItChangedAndNothingElse)
{
    constexpr int rate = 48000;

    // Quiet enough that the limiter never acts, so each sample before rounding
    // is the input's times one gain: the same samples as a float file, which is
    // never dithered, give that exact value.
    const auto signal = testspeech::speech (2, rate, 6.0, 0.2, 41);

    for (const int bits : { 16, 24 })
    {
        SCOPED_TRACE (bits);
        const double scale = std::ldexp (1.0, bits - 1);

        // The integer input and a float copy of exactly its samples.
        writeWav (folder.getChildFile ("in.wav"), signal, rate, bits);
        const auto asRead = readAll (folder.getChildFile ("in.wav"));
        Signal copy (2);

        for (int channel = 0; channel < 2; ++channel)
            copy[(size_t) channel].assign (asRead.getReadPointer (channel), asRead.getReadPointer (channel) + asRead.getNumSamples());

        writeWav (folder.getChildFile ("in-float.wav"), copy, rate, 32);

        for (const char* arguments : { "$/in.wav -o $/dithered.wav", "--no-dither $/in.wav -o $/plain.wav",
                                       "$/in-float.wav -o $/exact.wav", "$/in.wav -o $/again.wav" })
        {
            const auto result = run (juce::String ("--mode bypass --loudness -20 ") + arguments);
            ASSERT_EQ (result.exitCode, 0) << arguments << ": " << result.errorText;
        }

        const auto dithered = readAll (folder.getChildFile ("dithered.wav"));
        const auto plain = readAll (folder.getChildFile ("plain.wav"));
        const auto exact = readAll (folder.getChildFile ("exact.wav"));

        // The same every time.
        EXPECT_TRUE (folder.getChildFile ("again.wav").hasIdenticalContentTo (folder.getChildFile ("dithered.wav")));

        // The float output is the input times one gain, to float precision: no
        // dither (which would add some 1e-5 at 16 bits), no limiting.
        const auto gain = (double) exact.getMagnitude (0, 0, exact.getNumSamples()) / asRead.getMagnitude (0, 0, asRead.getNumSamples());
        EXPECT_GT (gain, 1.5);

        double sumOfErrors = 0.0, sumOfSquares = 0.0, largestError = 0.0;
        int counted = 0, changedUp = 0, changedDown = 0, silent = 0;

        for (int channel = 0; channel < 2; ++channel)
        {
            for (int i = 0; i < exact.getNumSamples(); ++i)
            {
                const double value = (double) exact.getSample (channel, i);
                ASSERT_NEAR (value, asRead.getSample (channel, i) * gain, 1e-6 * std::abs (value) + 1e-12) << i;

                // Without dither: plain rounding of the exact value.
                const double steps = value * scale;
                ASSERT_EQ (plain.getSample (channel, i) * scale, std::round (steps)) << i;

                // With dither: at most one step from that, and the total error
                // within the 1.5 steps of dither plus rounding.
                const double ditheredSteps = dithered.getSample (channel, i) * scale;
                const double fromPlain = ditheredSteps - std::round (steps);
                ASSERT_LE (std::abs (fromPlain), 1.0) << i;

                if (value == 0.0)
                {
                    // Digital silence stays silent.
                    ASSERT_EQ (ditheredSteps, 0.0) << i;
                    ++silent;
                    continue;
                }

                const double error = ditheredSteps - steps;
                largestError = std::max (largestError, std::abs (error));
                sumOfErrors += error;
                sumOfSquares += error * error;
                ++counted;
                changedUp += fromPlain > 0.0 ? 1 : 0;
                changedDown += fromPlain < 0.0 ? 1 : 0;
            }
        }

        ASSERT_GT (counted, 100000);
        EXPECT_GT (silent, 10000); // the pauses

        // Triangular dither (variance 1/6 step^2) plus rounding (1/12): a mean
        // of 0 and a variance of 1/4, against 1/12 for rounding alone and 1/6
        // for rectangular dither. A third of the samples land one step off the
        // plain rounding (a quarter with rectangular dither), as often up as down.
        const double mean = sumOfErrors / counted;
        const double variance = sumOfSquares / counted - mean * mean;
        EXPECT_LT (largestError, 1.5);
        EXPECT_NEAR (mean, 0.0, 0.01);
        EXPECT_NEAR (variance, 0.25, 0.01);
        EXPECT_NEAR ((double) (changedUp + changedDown) / counted, 1.0 / 3.0, 0.01);
        EXPECT_NEAR ((double) changedUp / (changedUp + changedDown), 0.5, 0.01);
        RecordProperty ("error_variance_" + std::to_string (bits) + "_bit", std::to_string (variance));
    }
}

TEST_F (RendererCli, TargetLeavesTheLevelOfWhatItCannotMeasureWithOneLine)
{
    struct Case
    {
        const char* name;
        Signal signal;
        const char* reason;
    };

    const Case cases[] = {
        { "silence", Signal (2, std::vector<float> (96000)), "it is silent or all below -70 LUFS" },
        { "100 ms", testspeech::quarterRateTone (2, 48000.0, 0.1, 0.5), "under 400 ms is too short to measure" },
        { "below -70 LUFS", scaled (testspeech::speech (2, 48000.0, 3.0, 1.0, 51), 1.0e-4), "it is silent or all below -70 LUFS" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        writeWav (folder.getChildFile ("in.wav"), c.signal, 48000, 24);
        folder.getChildFile ("target.wav").deleteFile();

        const auto result = run ("--target podcast $/in.wav -o $/target.wav");
        EXPECT_EQ (result.exitCode, 0);
        EXPECT_TRUE (result.saidOneLine()) << result.errorText;
        EXPECT_EQ (result.errorText, "orvanta-render: cannot bring " + folder.getChildFile ("in.wav").getFullPathName().toStdString()
                                         + " to -16.0 LUFS: " + c.reason + "; its level is left as it is\n");

        // Written as it would be without a target: no gain, no dither.
        ASSERT_EQ (run ("$/in.wav -o $/plain.wav").exitCode, 0);
        EXPECT_TRUE (folder.getChildFile ("target.wav").hasIdenticalContentTo (folder.getChildFile ("plain.wav")));
    }
}

TEST_F (RendererCli, TargetSaysWhenTheCeilingHoldsTheLoudnessDown)
{
    // Asking 0 LUFS of speech whose peaks may not pass -20 dBTP: some 20 dB of
    // limiting would be needed, and the file is left at what the limiter gives.
    writeWav (folder.getChildFile ("in.wav"), testspeech::speech (2, 48000.0, 4.0, 0.5, 61), 48000, 16);

    const auto result = run ("--loudness 0 --true-peak -20 $/in.wav -o $/out.wav");
    EXPECT_EQ (result.exitCode, 0);
    EXPECT_TRUE (result.saidOneLine()) << result.errorText;
    EXPECT_NE (result.errorText.find ("LUFS, not 0.0 LUFS: the -20.0 dBTP ceiling holds it down"), std::string::npos)
        << result.errorText;

    const auto written = measureFile (folder.getChildFile ("out.wav"));
    EXPECT_LE (written.truePeakDbtp, -20.0);
    EXPECT_LT (written.integratedLufs, -5.0);
}

TEST_F (RendererCli, RefusesLoudnessArgumentsItCannotUseWithOneLine)
{
    writeInput ("in.wav", 2, 16);

    struct Case
    {
        const char* arguments;
        const char* message;
    };

    const Case cases[] = {
        { "--loudness abc $/in.wav -o $/out.wav", "loudness must be a number of LUFS such as -16, not \"abc\"" },
        { "--loudness 5 $/in.wav -o $/out.wav", "loudness 5 LUFS is out of range: give -60 to 0 LUFS" },
        { "--loudness -61 $/in.wav -o $/out.wav", "loudness -61 LUFS is out of range" },
        { "--loudness 1e1 $/in.wav -o $/out.wav", "not \"1e1\"" },
        { "--loudness $/in.wav -o $/out.wav", "loudness must be a number of LUFS" },
        { "--true-peak 3 --loudness -16 $/in.wav -o $/out.wav", "true peak 3 dBTP is out of range: give -20 to 0 dBTP" },
        { "--loudness -16 --true-peak x $/in.wav -o $/out.wav", "true peak must be a number of dBTP such as -1, not \"x\"" },
        { "--target nonsense $/in.wav -o $/out.wav", "unknown target \"nonsense\": use podcast" },
        { "--target podcast --loudness -16 $/in.wav -o $/out.wav", "give --target or --loudness, not both" },
        { "--loudness -16 --target broadcast $/in.wav -o $/out.wav", "give --target or --loudness, not both" },
        { "--target podcast --target podcast $/in.wav -o $/out.wav", "option --target is given twice" },
        { "--true-peak -2 $/in.wav -o $/out.wav", "option --true-peak applies to a loudness target" },
        { "--no-dither $/in.wav -o $/out.wav", "option --no-dither applies to a loudness target" },
        { "--no-dither=yes --target podcast $/in.wav -o $/out.wav", "option --no-dither takes no value" },
        { "--analyze --target podcast $/in.wav", "option --target applies to rendering" },
        { "--target", "option --target needs a value" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.arguments);
        const auto result = run (c.arguments);
        EXPECT_EQ (result.exitCode, 2);
        EXPECT_NE (result.errorText.find (c.message), std::string::npos) << result.errorText;
        EXPECT_TRUE (result.saidOneLine()) << result.errorText;
        EXPECT_EQ (result.outputText, "");
        EXPECT_TRUE (folderHoldsOnly ({ "in.wav" }));
    }
}

TEST_F (RendererCli, RendersTheSameFileOnOneThreadAsOnSeveral)
{
    // 2.5 s: several of the pipeline's chunks, the last one short.
    writeWav (folder.getChildFile ("in.wav"), testspeech::speech (2, 48000.0, 2.5, 0.9, 41), 48000, 16);
    writeWav (folder.getChildFile ("in-float.wav"), testspeech::speech (1, 48000.0, 2.5, 0.9, 42), 48000, 32);

    struct Case
    {
        const char* name;
        const char* arguments;
    };

    // Blocks of 1 and of more than a chunk's some 32 000 samples.
    const Case cases[] = {
        { "plain", "--block 512 $/in.wav" },
        { "plain, block 1", "--block 1 $/in.wav" },
        { "plain, float, block 40000", "--block 40000 $/in-float.wav" },
        { "target", "--target podcast $/in.wav" },
        { "target, float, block 1", "--target podcast --block 1 $/in-float.wav" },
        { "target, no dither, block 40000", "--loudness -12 --no-dither --block 40000 $/in.wav" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto one = run (juce::String ("--jobs 1 ") + c.arguments + " -o $/one.wav");
        const auto two = run (juce::String ("--jobs 2 ") + c.arguments + " -o $/two.wav");
        ASSERT_EQ (one.exitCode, 0) << one.errorText;
        ASSERT_EQ (two.exitCode, 0) << two.errorText;
        EXPECT_TRUE (folder.getChildFile ("one.wav").hasIdenticalContentTo (folder.getChildFile ("two.wav")));

        // No spool or temporary file left behind.
        EXPECT_TRUE (folderHoldsOnly ({ "in.wav", "in-float.wav", "one.wav", "two.wav" }));
    }
}

TEST_F (RendererCli, TargetLeavesNoSpoolBehindWhenTheInputTurnsOutDamaged)
{
    const auto flacFile = folder.getChildFile ("whole.flac");
    ASSERT_TRUE (testfiles::writeFlac (flacFile, testfiles::integerSamples (2, 16, 96000), 16, 48000));
    juce::MemoryBlock whole;
    ASSERT_TRUE (flacFile.loadFileAsData (whole));
    ASSERT_TRUE (flacFile.deleteFile());

    // Damage found in the middle of the chain's run, and only after all of it
    // has been spooled (the checksum over the whole audio).
    auto middle = whole, checksum = whole;
    middle.copyFrom ("XXXXXXXXXXXXXXXX", (int) whole.getSize() / 2, 16);
    checksum.copyFrom ("\x01\x02\x03\x04", 30, 4);

    for (const auto* damaged : { &middle, &checksum })
    {
        for (const char* jobs : { "1", "2" })
        {
            SCOPED_TRACE (juce::String (damaged == &middle ? "middle" : "checksum") + ", jobs " + jobs);
            ASSERT_TRUE (folder.getChildFile ("in.flac").replaceWithData (damaged->getData(), damaged->getSize()));
            const auto result = run (juce::String ("--target podcast --jobs ") + jobs + " $/in.flac -o $/out.flac");
            EXPECT_EQ (result.exitCode, 1);
            EXPECT_TRUE (result.saidOneLine()) << result.errorText;
            EXPECT_TRUE (folderHoldsOnly ({ "in.flac" }));
        }
    }
}

// orvanta-render --analyze as a user runs it: the table it prints against the
// meter run in-process on the same files, files with nothing to measure, and
// requests it refuses.

#include "FileLoudness.h"
#include "RendererCliFixture.h"
#include "TestTones.h"

#include <cmath>
#include <limits>
#include <sstream>

namespace
{
using testtones::oneKilohertz;
using testtones::Stretch;

using testtones::silence;

juce::File writeSignal (const juce::File& file, const std::vector<Stretch>& stretches, int numChannels,
                        double sampleRate = 48000.0)
{
    juce::WavAudioFormat wav;
    const auto writer = createAudioWriter (wav, file.createOutputStream(), sampleRate, numChannels, 16);
    EXPECT_NE (writer, nullptr);
    testtones::generate (stretches, numChannels, sampleRate, 4096,
                         [&] (const float* const* channels, int channelCount, int numFrames)
                         { writer->writeFromFloatArrays (channels, channelCount, numFrames); });
    return file;
}

constexpr int numCells = 6;

/** One row of the printed table: the path, then the cells after it. */
struct Row
{
    std::string path;
    std::vector<std::string> cells; // integrated, LRA, true peak, sample peak, max momentary, max short-term
};

/** The rows after the heading. The path may hold spaces; the cells never do, so
    a row is split from the right. */
std::vector<Row> parseTable (const std::string& text)
{
    std::vector<Row> rows;
    std::istringstream lines (text);
    std::string line;

    if (! std::getline (lines, line))
        return rows;

    EXPECT_EQ (line.rfind ("path", 0), 0u) << line;

    for (const char* heading : { "integrated LUFS", "LRA LU", "true peak dBTP", "sample peak dBFS",
                                 "max momentary LUFS", "max short-term LUFS" })
        EXPECT_NE (line.find (heading), std::string::npos) << line;

    while (std::getline (lines, line))
    {
        Row row;
        auto end = line.find_last_not_of (' ') + 1;

        for (int i = 0; i < numCells; ++i)
        {
            const auto start = line.find_last_of (' ', end - 1) + 1;
            row.cells.insert (row.cells.begin(), line.substr (start, end - start));
            end = line.find_last_not_of (' ', start - 1) + 1;
        }

        row.path = line.substr (0, end);
        rows.push_back (row);
    }

    return rows;
}

double parseValue (const std::string& cell)
{
    if (cell == "n/a")
        return std::numeric_limits<double>::quiet_NaN();

    if (cell == "-inf")
        return -std::numeric_limits<double>::infinity();

    return std::stod (cell);
}

/** The printed values against the meter's: the same to their two decimals,
    and not measured in the same way (n/a for NaN, -inf for minus infinity). */
void expectRowShows (const Row& row, const LoudnessMeter::Measurement& expected)
{
    const double values[] = { expected.integratedLufs, expected.loudnessRangeLu, expected.truePeakDbtp,
                              expected.samplePeakDbfs, expected.maxMomentaryLufs, expected.maxShortTermLufs };

    for (size_t i = 0; i < numCells; ++i)
    {
        SCOPED_TRACE ("column " + std::to_string (i + 1) + ": " + row.cells[i]);
        const double shown = parseValue (row.cells[i]);

        if (std::isfinite (values[i]))
            EXPECT_NEAR (shown, values[i], 0.005 + 1e-9);
        else if (std::isnan (values[i]))
            EXPECT_EQ (row.cells[i], "n/a");
        else
            EXPECT_EQ (row.cells[i], "-inf");
    }
}

LoudnessMeter::Measurement measureInProcess (const juce::File& file)
{
    const auto result = FileLoudness::measure (file, file.getFileName());
    EXPECT_TRUE (result.measurement.has_value()) << result.error;
    return result.measurement.value_or (LoudnessMeter::Measurement {});
}
} // namespace

TEST_F (RendererCli, AnalyzePrintsTheInputAsReadAndTheOutputAsWritten)
{
    // Two levels, so that the range is more than 0 LU; an output name with a
    // space, which only the path column may hold.
    const auto input = writeSignal (folder.getChildFile ("in.wav"),
                                    { oneKilohertz (4.0, -30.0), oneKilohertz (4.0, -16.0) }, 2);
    const auto output = folder.getChildFile ("out put.flac");

    const auto result = runRenderer ("--analyze --mode Powerful " + input.getFullPathName().quoted() + " -o "
                                     + output.getFullPathName().quoted());
    ASSERT_EQ (result.exitCode, 0) << result.errorText;
    EXPECT_EQ (result.errorText, "");

    const auto rows = parseTable (result.outputText);
    ASSERT_EQ (rows.size(), 2u) << result.outputText;
    EXPECT_EQ (rows[0].path, input.getFullPathName().toStdString());
    EXPECT_EQ (rows[1].path, output.getFullPathName().toStdString());

    // The output row is what the FLAC file holds, read back.
    const auto inputMeasured = measureInProcess (input);
    const auto outputMeasured = measureInProcess (output);
    expectRowShows (rows[0], inputMeasured);
    expectRowShows (rows[1], outputMeasured);

    // Powerful changes the loudness: the rows are not the same file twice.
    EXPECT_GT (std::abs (outputMeasured.integratedLufs - inputMeasured.integratedLufs), 1.0);
    EXPECT_GT (inputMeasured.loudnessRangeLu, 10.0);

    // Measuring changes nothing in what is written.
    const auto plain = folder.getChildFile ("plain.flac");
    ASSERT_EQ (runRenderer ("--mode Powerful " + input.getFullPathName().quoted() + " -o " + plain.getFullPathName().quoted())
                   .exitCode,
               0);
    const auto analyzed = readAll (output);
    const auto rendered = readAll (plain);
    ASSERT_EQ (analyzed.getNumSamples(), rendered.getNumSamples());

    for (int channel = 0; channel < 2; ++channel)
        EXPECT_EQ (std::memcmp (analyzed.getReadPointer (channel), rendered.getReadPointer (channel),
                                sizeof (float) * (size_t) rendered.getNumSamples()),
                   0);
}

TEST_F (RendererCli, AnalyzeWithATargetShowsTheInputAndTheOutputAtItsTarget)
{
    const auto input = writeSignal (folder.getChildFile ("in.wav"),
                                    { oneKilohertz (3.0, -30.0), oneKilohertz (3.0, -24.0) }, 2);
    const auto output = folder.getChildFile ("out.wav");

    const auto result = runRenderer ("--analyze --target broadcast " + input.getFullPathName().quoted() + " -o "
                                     + output.getFullPathName().quoted());
    ASSERT_EQ (result.exitCode, 0) << result.errorText;
    EXPECT_EQ (result.errorText, "");

    const auto rows = parseTable (result.outputText);
    ASSERT_EQ (rows.size(), 2u) << result.outputText;
    EXPECT_EQ (rows[0].path, input.getFullPathName().toStdString());
    EXPECT_EQ (rows[1].path, output.getFullPathName().toStdString());
    expectRowShows (rows[0], measureInProcess (input));
    expectRowShows (rows[1], measureInProcess (output));
    EXPECT_NEAR (parseValue (rows[1].cells[0]), -23.0, 0.1);
}

TEST_F (RendererCli, AnalyzeWithoutOutputMeasuresEveryInputAndWritesNothing)
{
    writeSignal (folder.getChildFile ("stereo.wav"), { oneKilohertz (10.0, -23.0) }, 2);
    writeSignal (folder.getChildFile ("mono.wav"), { oneKilohertz (10.0, -23.0) }, 1);
    writeSignal (folder.getChildFile ("silence.wav"), { silence (5.0) }, 2);
    writeSignal (folder.getChildFile ("short.wav"), { oneKilohertz (0.1, -6.0) }, 2);
    writeSignal (folder.getChildFile ("slow.wav"), { oneKilohertz (1.0, -6.0) }, 2, 4000.0);

    const auto result = run ("--analyze $/stereo.wav $/mono.wav $/slow.wav $/silence.wav $/missing.wav $/short.wav");

    // The two files that cannot be measured get a line each and the exit code;
    // the others still get their rows, in the order given.
    EXPECT_EQ (result.exitCode, 1);
    EXPECT_NE (result.errorText.find ("cannot measure " + folder.getChildFile ("slow.wav").getFullPathName().toStdString()
                                      + ": loudness is measured at 8000 to 2822400 Hz, not at 4000 Hz\n"),
               std::string::npos)
        << result.errorText;
    EXPECT_NE (result.errorText.find ("cannot read " + folder.getChildFile ("missing.wav").getFullPathName().toStdString()
                                      + ": no such file\n"),
               std::string::npos)
        << result.errorText;
    EXPECT_EQ (std::count (result.errorText.begin(), result.errorText.end(), '\n'), 2);

    const auto rows = parseTable (result.outputText);
    ASSERT_EQ (rows.size(), 4u) << result.outputText;

    const char* const names[] = { "stereo.wav", "mono.wav", "silence.wav", "short.wav" };

    for (size_t i = 0; i < rows.size(); ++i)
    {
        SCOPED_TRACE (names[i]);
        const auto file = folder.getChildFile (names[i]);
        EXPECT_EQ (rows[i].path, file.getFullPathName().toStdString());
        expectRowShows (rows[i], measureInProcess (file));
    }

    // A stereo tone at -23 dBFS is -23 LUFS; the same tone in a mono file is one
    // channel, 3 dB less.
    EXPECT_NEAR (parseValue (rows[0].cells[0]), -23.0, 0.1);
    EXPECT_NEAR (parseValue (rows[1].cells[0]), -26.0, 0.1);

    // Silence and 100 ms have no loudness; the short file has peaks all the same.
    // Silence is loud nowhere; 100 ms fill no momentary window.
    EXPECT_EQ (rows[2].cells, (std::vector<std::string> { "-inf", "n/a", "-inf", "-inf", "-inf", "-inf" }));
    EXPECT_EQ (rows[3].cells[0], "n/a");
    EXPECT_EQ (rows[3].cells[1], "n/a");
    EXPECT_EQ (rows[3].cells[4], "n/a");
    EXPECT_EQ (rows[3].cells[5], "n/a");
    EXPECT_NEAR (parseValue (rows[3].cells[3]), -6.0, 0.01);

    EXPECT_TRUE (folderHoldsOnly ({ "stereo.wav", "mono.wav", "silence.wav", "short.wav", "slow.wav" }));

    const auto measurable = run ("--analyze $/short.wav $/silence.wav");
    EXPECT_EQ (measurable.exitCode, 0);
    EXPECT_EQ (measurable.errorText, "");
    EXPECT_EQ (parseTable (measurable.outputText).size(), 2u);
}

TEST_F (RendererCli, AnalyzeRendersFilesWithNothingToMeasure)
{
    struct Case
    {
        const char* name;
        std::vector<Stretch> signal;
        int numChannels;
        const char* integrated; // as printed for input and output alike; empty: a number
        const char* range;
    };

    const Case cases[] = {
        { "silence.wav", { silence (5.0) }, 2, "-inf", "n/a" },
        { "short.wav", { oneKilohertz (0.1, -6.0) }, 2, "n/a", "n/a" },
        { "mono.wav", { oneKilohertz (1.0, -20.0) }, 1, "", "n/a" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto input = writeSignal (folder.getChildFile (c.name), c.signal, c.numChannels);
        const auto output = folder.getChildFile ("out.wav");
        output.deleteFile();

        const auto result = runRenderer ("--analyze " + input.getFullPathName().quoted() + " -o "
                                         + output.getFullPathName().quoted());
        ASSERT_EQ (result.exitCode, 0) << result.errorText;
        ASSERT_TRUE (output.existsAsFile());

        const auto rows = parseTable (result.outputText);
        ASSERT_EQ (rows.size(), 2u) << result.outputText;

        for (const auto& row : rows)
        {
            SCOPED_TRACE (row.path);

            if (*c.integrated != '\0')
                EXPECT_EQ (row.cells[0], c.integrated);
            else
                EXPECT_TRUE (std::isfinite (parseValue (row.cells[0]))) << row.cells[0];

            EXPECT_EQ (row.cells[1], c.range);
        }

        expectRowShows (rows[0], measureInProcess (input));
        expectRowShows (rows[1], measureInProcess (output));
    }
}

TEST_F (RendererCli, AnalyzeRefusesWhatItCannotDoWithOneLine)
{
    writeInput ("in.wav", 2, 16);
    writeInput ("slow.wav", 2, 16, 4000.0, 8000); // the processor takes it; the meter does not

    struct Case
    {
        const char* arguments;
        const char* messagePart;
        int exitCode;
    };

    const Case cases[] = {
        { "--analyze --mode Gentle $/in.wav", "option --mode applies to rendering", 2 },
        { "--analyze --block 64 $/in.wav", "option --block applies to rendering", 2 },
        { "--analyze $/in.wav $/in.wav -o $/out.wav", "exactly one input", 2 },
        { "--analyze=yes $/in.wav", "option --analyze takes no value", 2 },
        { "--analyze --analyze $/in.wav", "option --analyze is given twice", 2 },
        { "--analyze", "no input file given", 2 },
        { "--analyze $/in.wav ''", "input file name is empty", 2 },
        { "--analyze $/slow.wav -o $/out.wav", "cannot measure", 1 },
        { "--analyze $/in.wav -o $/out.mp9", "use a .wav", 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.arguments);
        const auto result = run (c.arguments);
        EXPECT_EQ (result.exitCode, c.exitCode);
        EXPECT_NE (result.errorText.find (c.messagePart), std::string::npos) << result.errorText;
        EXPECT_TRUE (result.saidOneLine()) << result.errorText;
        EXPECT_EQ (result.outputText, "");
        EXPECT_TRUE (folderHoldsOnly ({ "in.wav", "slow.wav" }));
    }

    const auto help = runRenderer ("--help");
    EXPECT_NE (help.outputText.find ("--analyze"), std::string::npos);
    EXPECT_NE (help.outputText.find ("sample peak dBFS"), std::string::npos);
}

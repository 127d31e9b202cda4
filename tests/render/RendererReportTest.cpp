// --report as a user reads it: the JSON parses, holds every documented field
// with plausible values for a rendered, a failed, a skipped and a target file,
// for a batch and for one file; and its strings survive any file name.

#include "RenderReport.h"
#include "RendererCliFixture.h"

#include <cmath>

namespace
{
juce::var parseReport (const juce::File& file)
{
    juce::var report;
    const auto parsed = juce::JSON::parse (file.loadFileAsString(), report);
    EXPECT_TRUE (parsed.wasOk()) << parsed.getErrorMessage();
    EXPECT_EQ ((int) report["version"], 2);
    EXPECT_EQ (report["tool"].toString(), "orvanta-render");
    EXPECT_TRUE (report["files"].isArray());
    return report;
}

const char* const recordFields[] = { "input", "output", "status", "error", "note", "mode", "target_lufs",
                                     "target_true_peak_dbtp", "duration_s", "sample_rate_hz", "channels",
                                     "input_codec", "output_codec", "bitrate_kbps", "output_sample_rate_hz", "encodings",
                                     "loudness_before", "loudness_after", "gain_db", "limiter_max_reduction_db",
                                     "time_s" };

const char* const loudnessFields[] = { "integrated_lufs",  "lra_lu",            "true_peak_dbtp",
                                       "sample_peak_dbfs", "max_momentary_lufs", "max_short_term_lufs" };

/** Every documented field is there (null or not), and nothing else. */
void expectAllFields (const juce::var& record)
{
    auto* object = record.getDynamicObject();
    ASSERT_NE (object, nullptr);
    EXPECT_EQ (object->getProperties().size(), (int) std::size (recordFields));

    for (const char* field : recordFields)
        EXPECT_TRUE (object->hasProperty (field)) << field;
}

/** A measurement as the report holds it: the six fields and nothing else,
    loudness within the meter's range, the loudest momentary reading no quieter
    than the programme (a gated mean of momentary blocks), the true peak no
    lower than the sample peak. */
void expectMeasured (const juce::var& loudness)
{
    ASSERT_TRUE (loudness.isObject());
    EXPECT_EQ (loudness.getDynamicObject()->getProperties().size(), (int) std::size (loudnessFields));

    for (const char* field : loudnessFields)
        EXPECT_TRUE (loudness.getDynamicObject()->hasProperty (field)) << field;

    const double integrated = loudness["integrated_lufs"];
    EXPECT_GT (integrated, -70.0);
    EXPECT_LT (integrated, 0.0);
    EXPECT_GE ((double) loudness["max_momentary_lufs"], integrated - 0.1);

    EXPECT_GE ((double) loudness["true_peak_dbtp"], (double) loudness["sample_peak_dbfs"] - 0.01);
    EXPECT_LE ((double) loudness["sample_peak_dbfs"], 0.0);
}

const juce::var* findRecord (const juce::var& report, const juce::String& input)
{
    for (const auto& record : *report["files"].getArray())
        if (record["input"].toString() == input)
            return &record;

    return nullptr;
}
} // namespace

TEST_F (RendererCli, ReportRecordsRenderedFailedSkippedAndTargetFiles)
{
    // A quote, a backslash and letters beyond ASCII in a name.
    const juce::String oddName = juce::CharPointer_UTF8 ("we\"ird \\ caf\xc3\xa9.wav");
    ASSERT_TRUE (folder.getChildFile ("in").createDirectory());
    const auto good = writeInput ("in/good.wav", 2, 16, 44100.0, 44100 * 4);
    const auto odd = writeInput ("in/" + oddName, 1, 16);
    const auto cut = writeInput ("in/cut.wav", 2, 16);
    juce::MemoryBlock bytes;
    cut.loadFileAsData (bytes);
    ASSERT_TRUE (cut.replaceWithData (bytes.getData(), bytes.getSize() / 2));
    folder.getChildFile ("in/notes.txt").replaceWithText ("not audio");

    const auto result = run ("--target podcast --report $/report.json $/in -o $/out");
    EXPECT_EQ (result.exitCode, 1) << result.errorText;
    EXPECT_EQ (result.outputText, ""); // the table only with --analyze

    const auto report = parseReport (folder.getChildFile ("report.json"));
    ASSERT_EQ (report["files"].size(), 4);

    // In the order walked: by name.
    const juce::String order[] = { "cut.wav", "good.wav", "notes.txt", oddName };

    for (int i = 0; i < 4; ++i)
    {
        SCOPED_TRACE (order[i]);
        const auto& record = report["files"][i];
        expectAllFields (record);
        EXPECT_EQ (record["input"].toString(), folder.getChildFile ("in").getChildFile (order[i]).getFullPathName());
        EXPECT_EQ (record["mode"].toString(), "Medium");
        EXPECT_GE ((double) record["time_s"], 0.0);
    }

    {
        SCOPED_TRACE ("rendered with a target");
        const auto& record = *findRecord (report, good.getFullPathName());
        EXPECT_EQ (record["status"].toString(), "rendered");
        EXPECT_EQ (record["output"].toString(), folder.getChildFile ("out/good.wav").getFullPathName());
        EXPECT_TRUE (record["error"].isVoid());
        EXPECT_EQ ((double) record["target_lufs"], -16.0);
        EXPECT_EQ ((double) record["target_true_peak_dbtp"], -1.0);
        EXPECT_NEAR ((double) record["duration_s"], 4.0, 1e-6);
        EXPECT_EQ ((int) record["sample_rate_hz"], 44100);
        EXPECT_EQ ((int) record["channels"], 2);
        expectMeasured (record["loudness_before"]);
        expectMeasured (record["loudness_after"]);
        EXPECT_NEAR ((double) record["loudness_after"]["integrated_lufs"], -16.0, 0.1);
        EXPECT_LE ((double) record["loudness_after"]["true_peak_dbtp"], -1.0);
        EXPECT_TRUE (record["gain_db"].isDouble());
        EXPECT_GE ((double) record["limiter_max_reduction_db"], 0.0);
        EXPECT_GT ((double) record["time_s"], 0.0);

        // Four seconds with its loud stretches: a loudness range is measured.
        EXPECT_TRUE (record["loudness_before"]["lra_lu"].isDouble());
        EXPECT_TRUE (record["loudness_before"]["max_short_term_lufs"].isDouble());
    }

    {
        SCOPED_TRACE ("mono, a name that needs escaping");
        const auto& record = *findRecord (report, odd.getFullPathName());
        EXPECT_EQ (record["status"].toString(), "rendered");
        EXPECT_EQ (record["output"].toString(), folder.getChildFile ("out").getChildFile (oddName).getFullPathName());
        EXPECT_EQ ((double) record["target_lufs"], -19.0); // podcast asks 3 dB less of a mono file
        EXPECT_EQ ((int) record["channels"], 1);
        EXPECT_TRUE (record["loudness_before"]["lra_lu"].isVoid()); // under 3 s: none
        EXPECT_TRUE (record["loudness_before"]["max_short_term_lufs"].isVoid());
        EXPECT_TRUE (record["loudness_before"]["max_momentary_lufs"].isDouble());
    }

    {
        SCOPED_TRACE ("failed");
        const auto& record = *findRecord (report, cut.getFullPathName());
        EXPECT_EQ (record["status"].toString(), "failed");
        EXPECT_TRUE (record["error"].toString().contains ("it is cut short")) << record["error"].toString();
        EXPECT_EQ (record["output"].toString(), folder.getChildFile ("out/cut.wav").getFullPathName());

        for (const char* field : { "loudness_before", "loudness_after", "gain_db", "limiter_max_reduction_db" })
            EXPECT_TRUE (record[field].isVoid()) << field;
    }

    {
        SCOPED_TRACE ("skipped");
        const auto& record = *findRecord (report, folder.getChildFile ("in/notes.txt").getFullPathName());
        EXPECT_EQ (record["status"].toString(), "skipped");
        EXPECT_TRUE (record["output"].isVoid());
        EXPECT_TRUE (record["error"].toString().contains ("not named as an audio file"));

        for (const char* field : { "duration_s", "sample_rate_hz", "channels", "loudness_before", "loudness_after" })
            EXPECT_TRUE (record[field].isVoid()) << field;
    }

    // Written through a temporary file, none of which is left.
    EXPECT_TRUE (folderHoldsOnly ({ "in", "out", "report.json" }));
}

TEST_F (RendererCli, ReportDescribesASingleFileAndReplacesTheLastReport)
{
    writeInput ("in.wav", 2, 32, 48000.0, 48000);
    writeInput ("slow.wav", 2, 16, 4000.0, 8000); // rendered; the meter does not measure 4000 Hz
    const auto report = folder.getChildFile ("report.json");
    ASSERT_TRUE (report.replaceWithText ("the last report"));

    // Measured without --analyze, and no table printed.
    const auto result = run ("--mode Gentle --report $/report.json $/in.wav -o $/out.wav");
    EXPECT_EQ (result.exitCode, 0) << result.errorText;
    EXPECT_EQ (result.errorText, "");
    EXPECT_EQ (result.outputText, "");

    auto parsed = parseReport (report);
    ASSERT_EQ (parsed["files"].size(), 1);
    auto record = parsed["files"][0];
    expectAllFields (record);
    EXPECT_EQ (record["status"].toString(), "rendered");
    EXPECT_EQ (record["mode"].toString(), "Gentle");
    EXPECT_EQ ((int) record["sample_rate_hz"], 48000);
    EXPECT_NEAR ((double) record["duration_s"], 1.0, 1e-6);
    expectMeasured (record["loudness_before"]);
    expectMeasured (record["loudness_after"]);

    for (const char* field : { "target_lufs", "target_true_peak_dbtp", "gain_db", "limiter_max_reduction_db", "note" })
        EXPECT_TRUE (record[field].isVoid()) << field;

    // A rate the meter does not measure: rendered all the same, loudness null.
    const auto slow = run ("--report $/report.json $/slow.wav -o $/slow-out.wav");
    EXPECT_EQ (slow.exitCode, 0) << slow.errorText;
    record = parseReport (report)["files"][0];
    EXPECT_EQ (record["status"].toString(), "rendered");
    EXPECT_TRUE (record["loudness_before"].isVoid());
    EXPECT_TRUE (record["loudness_after"].isVoid());

    // A file that fails is recorded too, with the exit code of a failure.
    const auto missing = run ("--report $/report.json $/missing.wav -o $/out2.wav");
    EXPECT_EQ (missing.exitCode, 1);
    record = parseReport (report)["files"][0];
    EXPECT_EQ (record["status"].toString(), "failed");
    EXPECT_TRUE (record["error"].toString().endsWith ("missing.wav: no such file"));
    EXPECT_TRUE (record["sample_rate_hz"].isVoid());

    EXPECT_TRUE (folderHoldsOnly ({ "in.wav", "slow.wav", "out.wav", "slow-out.wav", "report.json" }));
}

TEST (RenderReport, EscapesEveryCharacterJsonCannotHoldAsItIs)
{
    struct Case
    {
        const char* utf8;
        const char* json;
        bool frameworkReadsItBack = true; // its parser (7.0.5) does not join surrogate pairs
    };

    const Case cases[] = {
        { "plain/path.wav", "\"plain/path.wav\"" },
        { "a \"quote\" and \\", "\"a \\\"quote\\\" and \\\\\"" },
        { "tab\tnew\nline\rform\fback\b", "\"tab\\tnew\\nline\\rform\\fback\\b\"" },
        { "bell\x07" "del\x7f" "esc\x1b", "\"bell\\u0007del\\u007fesc\\u001b\"" },
        { "caf\xc3\xa9", "\"caf\\u00e9\"" },
        { "\xf0\x9f\x8e\x99 mic", "\"\\ud83c\\udf99 mic\"", false }, // above U+FFFF: a surrogate pair
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.json);
        const auto text = juce::String (juce::CharPointer_UTF8 (c.utf8));
        const auto quoted = RenderReport::quote (text);
        EXPECT_EQ (quoted, juce::String (c.json));

        if (! c.frameworkReadsItBack)
            continue;

        // And the framework's parser reads the same text back.
        juce::var parsed;
        ASSERT_TRUE (juce::JSON::parse ("[" + quoted + "]", parsed).wasOk());
        EXPECT_EQ (parsed[0].toString(), text);
    }
}

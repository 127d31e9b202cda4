// orvanta-render --shard K/N and --merge-reports, as tasks of a cluster run
// them: each renders its share alone, the shares together are the whole run
// byte for byte, a task rerun finishes only its share, tasks that saw different
// inputs are caught at the merge, and bad shares are refused like any option.

#include "RendererCliFixture.h"

#include <map>
#include <set>

namespace
{
/** The report's records as (input, status), in its order. */
std::vector<std::pair<juce::String, juce::String>> recordsOf (const juce::File& report)
{
    std::vector<std::pair<juce::String, juce::String>> records;
    const auto json = juce::JSON::parse (report.loadFileAsString());

    if (auto* files = json["files"].getArray())
        for (const auto& file : *files)
            records.emplace_back (file["input"].toString(), file["status"].toString());

    return records;
}
} // namespace

class RendererShard : public RendererCli
{
protected:
    /** Files of different lengths in in/, with a note to leave alone. */
    void writeInputs (int numFiles)
    {
        ASSERT_TRUE (folder.getChildFile ("in").createDirectory().wasOk());

        for (int i = 0; i < numFiles; ++i)
            writeInput ("in/take" + juce::String (i) + ".wav", 1 + i % 2, i % 3 == 0 ? 32 : 16, 44100.0, 4000 + 3000 * ((i * 5) % 7));

        folder.getChildFile ("in/notes.txt").replaceWithText ("not audio");
    }

    RunResult runShare (int index, int count, const juce::String& output = "out")
    {
        const auto share = juce::String (index) + "/" + juce::String (count);
        return run ("--jobs 1 --shard " + share + " --report $/task" + juce::String (index) + ".json $/in -o $/" + output);
    }

    juce::String mergeArguments (int count) const
    {
        juce::String reports;

        for (int i = 1; i <= count; ++i)
            reports << " $/task" << i << ".json";

        return "--merge-reports" + reports + " -o $/merged.json";
    }

    std::set<juce::String> outputsIn (const juce::String& name) const
    {
        std::set<juce::String> names;

        for (const auto& file : folder.getChildFile (name).findChildFiles (juce::File::findFiles, false, "*"))
            names.insert (file.getFileName());

        return names;
    }
};

TEST_F (RendererShard, SharesTogetherAreTheWholeRunByteForByteAndMergeIntoItsReport)
{
    writeInputs (7);
    const auto whole = run ("--jobs 2 --report $/whole.json $/in -o $/whole");
    ASSERT_EQ (whole.exitCode, 0) << whole.errorText;

    constexpr int count = 3;
    std::map<juce::String, int> renderedBy;

    for (int index = 1; index <= count; ++index)
    {
        const auto task = runShare (index, count);
        ASSERT_EQ (task.exitCode, 0) << task.errorText;

        for (const auto& [input, status] : recordsOf (folder.getChildFile ("task" + juce::String (index) + ".json")))
            if (status == "rendered")
                ++renderedBy[input];
    }

    EXPECT_EQ (renderedBy.size(), 7u);

    for (const auto& [input, times] : renderedBy)
        EXPECT_EQ (times, 1) << input;

    ASSERT_EQ (outputsIn ("out"), outputsIn ("whole"));

    for (const auto& name : outputsIn ("whole"))
        EXPECT_EQ (bytesOf (folder.getChildFile ("out/" + name)), bytesOf (folder.getChildFile ("whole/" + name))) << name;

    const auto merged = run (mergeArguments (count));
    ASSERT_EQ (merged.exitCode, 0) << merged.errorText;

    // The whole run's records, in its order (the note once), shares' paths aside.
    auto expected = recordsOf (folder.getChildFile ("whole.json"));

    for (auto& record : expected)
        record.first = record.first.replace (folder.getChildFile ("whole").getFullPathName(), folder.getChildFile ("out").getFullPathName());

    EXPECT_EQ (recordsOf (folder.getChildFile ("merged.json")), expected);
    EXPECT_EQ ((int) juce::JSON::parse (folder.getChildFile ("merged.json").loadFileAsString())["shards"], count);
}

TEST_F (RendererShard, ARerunTaskFinishesItsShareAndNothingElse)
{
    writeInputs (6);
    ASSERT_EQ (runShare (2, 3).exitCode, 0);
    const auto mine = outputsIn ("out");
    ASSERT_FALSE (mine.empty());

    // The task died: one output never renamed into place, its temporary left.
    const auto lost = *mine.begin();
    ASSERT_TRUE (folder.getChildFile ("out/" + lost).moveFileTo (folder.getChildFile ("out/.orvanta-render-999999-1." + lost + ".part")));
    const auto kept = bytesOf (folder.getChildFile ("out/" + *mine.rbegin()));
    ASSERT_TRUE (folder.getChildFile ("out/" + *mine.rbegin()).setLastModificationTime (juce::Time (2020, 0, 1, 0, 0)));

    const auto rerun = runShare (2, 3);
    ASSERT_EQ (rerun.exitCode, 0) << rerun.errorText;

    EXPECT_EQ (outputsIn ("out"), mine); // the lost one back, the leftover gone, no other share's
    EXPECT_EQ (folder.getChildFile ("out/" + *mine.rbegin()).getLastModificationTime(), juce::Time (2020, 0, 1, 0, 0));
    EXPECT_EQ (bytesOf (folder.getChildFile ("out/" + *mine.rbegin())), kept);

    int rendered = 0, skipped = 0;

    for (const auto& [input, status] : recordsOf (folder.getChildFile ("task2.json")))
        (status == "rendered" ? rendered : skipped) += 1;

    EXPECT_EQ (rendered, 1);
    EXPECT_EQ (skipped, (int) mine.size() - 1);
}

TEST_F (RendererShard, TasksThatSawDifferentInputsAreCaughtAtTheMergeAndARerunMendsIt)
{
    writeInputs (4);
    std::map<juce::String, int> renderedBy;

    const auto countRendered = [&]
    {
        for (const char* report : { "task1.json", "task2.json" })
            for (const auto& [input, status] : recordsOf (folder.getChildFile (report)))
                if (status == "rendered")
                    ++renderedBy[input.fromLastOccurrenceOf ("/", false, false)];
    };

    ASSERT_EQ (runShare (1, 2).exitCode, 0);

    // A file arrives after the first task planned: the second plans 5 files,
    // and the two plans may hand files out differently.
    writeInput ("in/late.wav", 2, 16, 44100.0, 50000);
    ASSERT_EQ (runShare (2, 2).exitCode, 0);
    countRendered();

    const auto refused = run (mergeArguments (2));
    EXPECT_EQ (refused.exitCode, 1);
    EXPECT_TRUE (contains (refused.errorText, "the tasks saw different inputs")) << refused.errorText;
    EXPECT_FALSE (folder.getChildFile ("merged.json").exists());

    // Both tasks run again, now of one plan: they render only what neither did.
    for (int index = 1; index <= 2; ++index)
        ASSERT_EQ (runShare (index, 2).exitCode, 0);

    countRendered();
    const std::set<juce::String> all { "late.wav", "take0.wav", "take1.wav", "take2.wav", "take3.wav" };
    EXPECT_EQ (outputsIn ("out"), all);
    EXPECT_EQ (renderedBy.size(), all.size());

    for (const auto& [input, times] : renderedBy)
        EXPECT_EQ (times, 1) << input << " rendered more than once";

    const auto merged = run (mergeArguments (2));
    ASSERT_EQ (merged.exitCode, 0) << merged.errorText;
    EXPECT_EQ (recordsOf (folder.getChildFile ("merged.json")).size(), 6u); // five inputs and the note
}

TEST_F (RendererShard, RefusesAMergeThatWouldLeaveAFileOrAShareOut)
{
    writeInputs (4);

    for (int index = 1; index <= 3; ++index)
        ASSERT_EQ (runShare (index, 3).exitCode, 0);

    // A report edited to lose a record: that file is named, not dropped.
    const auto task3 = folder.getChildFile ("task3.json");
    auto json = juce::JSON::parse (task3.loadFileAsString());
    ASSERT_GT (json["files"].size(), 0);
    const auto lostInput = json["files"][0]["input"].toString();
    const auto lostRecord = task3.loadFileAsString().fromFirstOccurrenceOf ("\"files\": [", false, false);
    const auto firstEnd = lostRecord.indexOf ("\n    }") + 6;
    const auto edited = task3.loadFileAsString().replace (lostRecord.substring (0, firstEnd + (lostRecord[firstEnd] == ',' ? 1 : 0)), "");
    folder.getChildFile ("edited3.json").replaceWithText (edited);

    struct Case
    {
        const char* reports;
        int exitCode;
        juce::String said;
    };

    const Case cases[] = {
        { "$/task1.json $/task2.json", 1, "the report of share 3/3 is missing" },
        { "$/task1.json $/task2.json $/task2.json $/task3.json", 1, "share 2/3 is given twice" },
        { "$/task1.json $/task2.json $/edited3.json", 1, "no task recorded " + lostInput },
        { "$/task1.json $/task2.json $/in/notes.txt", 1, "is not JSON" },
        { "$/task1.json $/task2.json $/nothing.json", 1, "cannot read the report" },
        { "$/task1.json $/task2.json $/task3.json --jobs 2", 2, "does not apply to --merge-reports" },
        { "$/task1.json $/task2.json $/task3.json -o $/task3.json", 2, "would replace the report" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.reports);
        const juce::String arguments (c.reports);
        const auto result = run ("--merge-reports " + arguments + (arguments.contains ("-o") ? "" : " -o $/merged.json"));
        EXPECT_EQ (result.exitCode, c.exitCode);
        EXPECT_TRUE (result.saidOneLine()) << result.errorText;
        EXPECT_TRUE (contains (result.errorText, c.said.replace ("$", folder.getFullPathName()))) << result.errorText;
        EXPECT_FALSE (folder.getChildFile ("merged.json").exists());
    }
}

TEST_F (RendererShard, RefusesABadShareInOneLineLikeAnyBadOption)
{
    writeInputs (2);

    for (const char* share : { "0/0", "5/4", "a/b", "2/1", "0/3", "1/0", "1", "1/2/3", "-1/2" })
    {
        SCOPED_TRACE (share);
        const auto result = run (juce::String ("--shard ") + share + " $/in -o $/out");
        EXPECT_EQ (result.exitCode, 2);
        EXPECT_TRUE (result.saidOneLine()) << result.errorText;
        EXPECT_TRUE (contains (result.errorText, "--shard")) << result.errorText;
    }

    for (const char* arguments : { "--shard 1/2 $/in/take0.wav -o $/one.wav", "--shard 1/2 --shard 2/2 $/in -o $/out",
                                   "--analyze --shard 1/2 $/in/take0.wav" })
    {
        SCOPED_TRACE (arguments);
        const auto result = run (arguments);
        EXPECT_EQ (result.exitCode, 2);
        EXPECT_TRUE (result.saidOneLine()) << result.errorText;
    }

    EXPECT_FALSE (folder.getChildFile ("out").exists());
    EXPECT_FALSE (folder.getChildFile ("one.wav").exists());
}

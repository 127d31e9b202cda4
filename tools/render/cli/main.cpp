// orvanta-render: runs audio files through the Orvanta voice processor.

#include "BatchConsole.h"
#include "BatchPlan.h"
#include "BatchRunner.h"
#include "FileJob.h"
#include "FileLoudness.h"
#include "LoudnessTable.h"
#include "OutputFormat.h"
#include "PlotWriter.h"
#include "RenderOptions.h"
#include "RenderReport.h"
#include "ReportMerge.h"
#include "TemporaryOutputs.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <unistd.h>

namespace
{
void printError (const juce::String& message)
{
    std::fprintf (stderr, "orvanta-render: %s\n", message.toRawUTF8());
}

bool onTerminal()
{
    return isatty (fileno (stderr)) != 0;
}

juce::File fileFor (const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

// A one-line bar on stderr, redrawn in place.
class ProgressBar
{
public:
    void show (double fraction)
    {
        const int percent = juce::jlimit (0, 100, (int) (fraction * 100.0));

        if (percent == lastPercent)
            return;

        lastPercent = percent;
        constexpr int width = 40;
        const int filled = percent * width / 100;
        std::fprintf (stderr, "\r[%s%s] %3d%%",
                      juce::String::repeatedString ("#", filled).toRawUTF8(),
                      juce::String::repeatedString (" ", width - filled).toRawUTF8(),
                      percent);
        std::fflush (stderr);
    }

    void finish()
    {
        if (lastPercent >= 0)
            std::fprintf (stderr, "\n");
    }

private:
    int lastPercent = -1;
};

// --analyze without an output: every input measured, one row each. A file that
// cannot be measured gets its line on stderr; the others still get their rows.
int measureOnly (const RenderOptions& options)
{
    LoudnessTable table;
    bool allMeasured = true;

    for (const auto& path : options.inputPaths)
    {
        FileLoudness::Result result;

        try
        {
            result = FileLoudness::measure (fileFor (path), path);
        }
        catch (const std::exception& e)
        {
            result.error = FileJob::describe (e);
        }

        if (result.measurement)
        {
            table.addRow (path, *result.measurement);
        }
        else
        {
            printError (result.error);
            allMeasured = false;
        }
    }

    if (! table.isEmpty())
        std::fputs (table.toText().toRawUTF8(), stdout);

    return allMeasured ? 0 : 1;
}

/** Where the report goes must be a file in a folder that exists (or is the
    output folder about to be made) and none of the files read or written.
    Returns one line when it is not. */
juce::String checkReportPath (const RenderOptions& options, const std::vector<juce::File>& filesUsed,
                              const juce::File& folderToBeMade = {})
{
    if (options.reportPath.isEmpty())
        return {};

    const auto report = fileFor (options.reportPath);
    const auto cannotWrite = "cannot write the report " + options.reportPath + ": ";

    if (report.isDirectory())
        return cannotWrite + "it is a folder";

    if (! report.getParentDirectory().isDirectory() && report.getParentDirectory() != folderToBeMade)
        return cannotWrite + "its folder does not exist";

    for (const auto& file : filesUsed)
    {
        std::error_code ignored;

        if (report == file
            || (file.exists() && report.exists()
                && std::filesystem::equivalent (report.getFullPathName().toStdString(),
                                                file.getFullPathName().toStdString(), ignored)))
            return cannotWrite + "it would replace " + file.getFullPathName() + ", which this run reads or writes";
    }

    return {};
}

/** Writes the report when one was asked for; false (with its line said) when
    it could not be written. */
bool writeReport (const RenderOptions& options, const std::vector<FileRecord>& records,
                  const BatchPlan::Sharing* sharing = nullptr)
{
    if (options.reportPath.isEmpty())
        return true;

    const auto failure = RenderReport::write (fileFor (options.reportPath), records, options, sharing);

    if (failure.isNotEmpty())
        printError (failure);

    return failure.isEmpty();
}

/** Removes what interrupted runs left unfinished in the folders this run
    writes into, saying so in one line per folder. */
void removeLeftovers (const std::vector<juce::File>& folders)
{
    for (const auto& folder : folders)
    {
        const auto removed = TemporaryOutputs::removeLeftovers (folder);

        if (removed.count > 0)
            printError ("removed " + juce::String (removed.count) + " unfinished file" + (removed.count > 1 ? "s" : "") + " ("
                        + juce::String ((double) removed.bytes / 1.0e6, 1) + " MB) an interrupted run left in "
                        + folder.getFullPathName());
    }
}

// One input file into one output file.
int renderFile (const RenderOptions& options)
{
    if (options.outputFormat.isNotEmpty() || options.shard)
    {
        printError (juce::String ("option ") + (options.shard ? "--shard" : "--format") + " applies to an output folder: "
                    + (options.shard ? "give several inputs or a folder" : "with one input file, the output's extension chooses the format"));
        return 2;
    }

    if (options.bitrateKbps != 0 && ! OutputFormat::isLossyExtension (fileFor (options.outputPath).getFileExtension()))
    {
        printError ("option --bitrate applies to .mp3, .m4a and .opus outputs");
        return 2;
    }

    if (const auto refusal = checkReportPath (options, { fileFor (options.inputPath), fileFor (options.outputPath) });
        refusal.isNotEmpty())
    {
        printError (refusal);
        return 2;
    }

    if (const auto folder = fileFor (options.outputPath).getParentDirectory(); folder.isDirectory())
        removeLeftovers ({ folder });

    // Only draw a bar for a person watching; the renderer calls it only for a
    // file long enough to need one.
    ProgressBar bar;
    FileRenderer::ProgressCallback progress;

    if (onTerminal())
        progress = [&bar] (double fraction) { bar.show (fraction); };

    const auto record = FileJob::run (options, options.inputPath, options.outputPath, progress);
    bar.finish();

    if (record.status != FileRecord::Status::rendered)
    {
        printError (record.error);
        writeReport (options, { record });
        return 1;
    }

    if (record.note.isNotEmpty())
        printError (record.note);

    if (options.analyze && record.loudnessBefore && record.loudnessAfter)
    {
        LoudnessTable table;
        table.addRow (options.inputPath, *record.loudnessBefore);
        table.addRow (options.outputPath, *record.loudnessAfter);
        std::fputs (table.toText().toRawUTF8(), stdout);
    }

    return writeReport (options, { record }) ? 0 : 1;
}

// Several inputs, or folders, into an output folder, several files at once.
int renderIntoFolder (RenderOptions options)
{
    // Another run (a task of a sharded run that saw other inputs, a rerun)
    // may finish the same output meanwhile: the first one written is kept.
    options.keepsExistingOutputs = ! options.overwrite;

    if (options.bitrateKbps != 0 && options.outputFormat.isNotEmpty()
        && ! OutputFormat::isLossyExtension ("." + options.outputFormat))
    {
        printError ("option --bitrate applies to mp3, m4a and opus outputs, not " + options.outputFormat);
        return 2;
    }

    BatchPlan::Refusal refusal;
    auto plan = BatchPlan::make (options, refusal);

    if (! plan)
    {
        printError (refusal.message);
        return refusal.exitCode;
    }

    if (options.shard)
        plan->keepShare (*options.shard);

    std::vector<juce::File> filesUsed;

    for (const auto& job : plan->jobs)
        if (job.kind == BatchPlan::Job::Kind::render || job.kind == BatchPlan::Job::Kind::outputExists)
            filesUsed.insert (filesUsed.end(), { job.input, job.output });

    if (const auto problem = checkReportPath (options, filesUsed, plan->outputFolder); problem.isNotEmpty())
    {
        printError (problem);
        return 2;
    }

    if (! plan->outputFolder.isDirectory())
    {
        if (const auto made = plan->outputFolder.createDirectory(); made.failed())
        {
            printError ("cannot make the output folder " + options.outputPath + ": "
                        + made.getErrorMessage().toLowerCase());
            return 1;
        }
    }

    std::vector<juce::File> outputFolders;

    for (const auto& job : plan->jobs)
        if (job.kind == BatchPlan::Job::Kind::render
            && std::find (outputFolders.begin(), outputFolders.end(), job.output.getParentDirectory()) == outputFolders.end()
            && job.output.getParentDirectory().isDirectory())
            outputFolders.push_back (job.output.getParentDirectory());

    removeLeftovers (outputFolders);

    BatchConsole console (onTerminal());

    for (const auto& job : plan->jobs)
        if (job.kind != BatchPlan::Job::Kind::render)
            console.unrendered (BatchRunner::recordUnrendered (job));

    const auto start = std::chrono::steady_clock::now();
    const auto records = BatchRunner::run (options, *plan, options.jobs, console);
    console.summarise (records, std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count());

    if (options.analyze)
    {
        LoudnessTable table;

        for (const auto& record : records)
        {
            if (record.loudnessBefore && record.loudnessAfter)
            {
                table.addRow (record.input, *record.loudnessBefore);
                table.addRow (record.output, *record.loudnessAfter);
            }
        }

        if (! table.isEmpty())
            std::fputs (table.toText().toRawUTF8(), stdout);
    }

    const bool anyFailed = std::any_of (records.begin(), records.end(),
                                        [] (const FileRecord& record) { return record.status == FileRecord::Status::failed; });

    return writeReport (options, records, plan->sharing ? &*plan->sharing : nullptr) && ! anyFailed ? 0 : 1;
}

// The reports of a sharded run's tasks into the report of the whole run.
int mergeReports (const RenderOptions& options)
{
    std::vector<ReportMerge::Report> reports;
    const auto merged = fileFor (options.outputPath);

    for (const auto& path : options.inputPaths)
    {
        const auto file = fileFor (path);

        if (file == merged)
        {
            printError ("the merged report " + options.outputPath + " would replace the report " + path + ": name another");
            return 2;
        }

        if (! file.existsAsFile())
        {
            printError ("cannot read the report " + path + ": no such file");
            return 1;
        }

        reports.push_back ({ path, file.loadFileAsString() });
    }

    const auto outcome = ReportMerge::merge (reports);

    for (const auto& problem : outcome.problems)
        printError (problem);

    if (! outcome.problems.isEmpty())
        return 1;

    const auto failure = RenderReport::writeText (merged, outcome.json, options.outputPath);

    if (failure.isNotEmpty())
        printError (failure);

    return failure.isEmpty() ? 0 : 1;
}
} // namespace

int main (int argc, char* argv[])
{
    juce::StringArray arguments;

    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));

    juce::String error;
    const auto options = RenderOptions::parse (arguments, error);

    if (! options)
    {
        printError (error);
        return 2;
    }

    if (options->showHelp)
    {
        std::fputs (RenderOptions::usage().toRawUTF8(), stdout);
        return 0;
    }

    if (options->mergeReports)
        return mergeReports (*options);

    if (options->analyze && options->outputPath.isEmpty())
        return measureOnly (*options);

    if (const auto refusal = PlotWriter::checkFolder (*options); refusal.isNotEmpty())
    {
        printError (refusal);
        return 2;
    }

    return BatchPlan::rendersIntoFolder (*options) ? renderIntoFolder (*options) : renderFile (*options);
}

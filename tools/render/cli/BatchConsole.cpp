/*
 * Writes the batch's progress to stderr, each line prefixed with the tool's name. Lines and the
 * bar share the last terminal row: print() erases the bar, writes its line, then redraws the bar
 * from the last Progress seen, so lines scroll above a bar that stays at the bottom. summarise()
 * erases the bar for good before the totals.
 */
#include "BatchConsole.h"

#include <cmath>
#include <cstdio>

namespace
{
juce::String seconds (double value)
{
    return juce::String (value, 2) + " s";
}
} // namespace

BatchConsole::BatchConsole (bool drawBar) : showBar (drawBar) {}

juce::String BatchConsole::formatDuration (double value)
{
    // Rounded to whole seconds, negatives as zero: 3723.4 becomes 1:02:03, and 65 becomes 1:05.
    const auto total = (juce::int64) std::llround (juce::jmax (0.0, value));
    const auto hours = total / 3600, minutes = total / 60 % 60, secs = total % 60;
    auto twoDigits = [] (juce::int64 n) { return juce::String (n).paddedLeft ('0', 2); };

    return hours > 0 ? juce::String (hours) + ":" + twoDigits (minutes) + ":" + twoDigits (secs)
                     : juce::String (minutes) + ":" + twoDigits (secs);
}

void BatchConsole::print (const juce::String& line)
{
    clearBar();
    std::fprintf (stderr, "orvanta-render: %s\n", line.toRawUTF8());

    // Nothing to redraw before the runner has reported a total.
    if (showBar && last.filesTotal > 0)
        drawBar (last);

    std::fflush (stderr);
}

void BatchConsole::clearBar()
{
    // Carriage return to the row's start, then erase to its end.
    if (barShown)
        std::fputs ("\r\033[K", stderr);

    barShown = false;
}

void BatchConsole::drawBar (const BatchRunner::Progress& progress)
{
    constexpr int width = 30;
    const auto fraction = juce::jlimit (0.0, 1.0, progress.fractionDone);
    // Truncated: at 0.5, 15 of the 30 cells are filled.
    const auto filled = (int) (fraction * width);

    // The time left assumes the rest goes at the pace so far: 60 s elapsed at a quarter done gives
    // 60 × 0.75 / 0.25 = 180 s, shown as 3:00.
    juce::String text;
    text << "[" << juce::String::repeatedString ("#", filled) << juce::String::repeatedString (" ", width - filled) << "] "
         << progress.filesDone << "/" << progress.filesTotal << " files, " << formatDuration (progress.audioSecondsDone)
         << " of audio";

    // Estimated from the bytes read so far, once there is something to go by.
    if (fraction > 0.0 && fraction < 1.0 && progress.secondsElapsed > 1.0)
        text << ", about " << formatDuration (progress.secondsElapsed * (1.0 - fraction) / fraction) << " left";

    std::fprintf (stderr, "\r%s\033[K", text.toRawUTF8());
    std::fflush (stderr);
    barShown = true;
}

void BatchConsole::unrendered (const FileRecord& record)
{
    print (juce::String (FileRecord::statusName (record.status)) + " " + record.input + ": " + record.error);
}

void BatchConsole::fileFinished (const FileRecord& record, const BatchRunner::Progress& progress)
{
    // Stored first so the bar that print() redraws already counts this file.
    last = progress;

    if (record.status == FileRecord::Status::rendered)
        print ("rendered " + record.input + " -> " + record.output + " (" + seconds (record.seconds) + ")");
    else
        print ("failed " + record.input + " (" + seconds (record.seconds) + "): " + record.error);

    // The note follows as a line of its own.
    if (record.note.isNotEmpty())
        print (record.note);
}

void BatchConsole::progressed (const BatchRunner::Progress& progress)
{
    last = progress;

    if (showBar)
        drawBar (progress);
}

void BatchConsole::summarise (const std::vector<FileRecord>& records, double elapsed)
{
    clearBar();
    // Indexed by the enum's value; the three counters match its three statuses in order.
    int counts[3] = {};

    for (const auto& record : records)
        ++counts[(int) record.status];

    std::fprintf (stderr, "orvanta-render: %d rendered, %d failed, %d skipped, in %s\n", counts[(int) FileRecord::Status::rendered],
                  counts[(int) FileRecord::Status::failed], counts[(int) FileRecord::Status::skipped],
                  seconds (elapsed).toRawUTF8());

    // Failures are named again after the totals so they are not lost among the earlier lines.
    for (const auto& record : records)
        if (record.status == FileRecord::Status::failed)
            std::fprintf (stderr, "orvanta-render: failed %s: %s\n", record.input.toRawUTF8(), record.error.toRawUTF8());

    std::fflush (stderr);
}

#pragma once

#include "BatchRunner.h"
#include "FileRecord.h"

#include <vector>

/** What a batch shows on stderr: a line for each file left alone and each file
    finished (path, status, time), on a terminal one progress bar redrawn in
    place under them (files done, audio done, time left), and a closing
    summary with one line for each failure. */
class BatchConsole final : public BatchRunner::Observer
{
public:
    /** `drawBar` only for a person watching: stderr is a terminal. */
    explicit BatchConsole (bool drawBar);

    /** A line for a file the plan leaves alone, before anything is rendered. */
    void unrendered (const FileRecord& record);

    void fileFinished (const FileRecord& record, const BatchRunner::Progress& progress) override;
    void progressed (const BatchRunner::Progress& progress) override;

    /** Removes the bar, then counts the records by status and names each
        failure with its reason. */
    void summarise (const std::vector<FileRecord>& records, double seconds);

    /** "1:05", "1:02:03": minutes and seconds, hours when there are any. */
    static juce::String formatDuration (double seconds);

private:
    void print (const juce::String& line);
    void drawBar (const BatchRunner::Progress& progress);
    void clearBar();

    const bool showBar;
    bool barShown = false;
    BatchRunner::Progress last;
};

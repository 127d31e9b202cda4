#pragma once

#include "CompressedMetadata.h"
#include "LoudnessTarget.h"
#include "ShardPlan.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

/** The renderer's command line, parsed. */
struct RenderOptions
{
    /** A block of a million samples is some 20 s at 48 kHz: far more than any host
        uses, and a bound on the memory a typo can ask for. */
    static constexpr int largestBlockSize = 1 << 20;

    /** Files rendered at once, at most: beyond the cores of any machine this
        runs on, and a bound on the memory a typo can ask for. */
    static constexpr int mostJobs = 64;

    juce::String inputPath;  // the file to render: the first of inputPaths
    juce::StringArray inputPaths; // files and folders; several, or a folder, render into an output folder
    juce::String outputPath;  // a file or a folder; empty only to measure without rendering
    float modeValue = 2.0f / 9.0f; // "Medium"
    int blockSize = 512;
    bool analyze = false; // measure loudness and peaks, and print them as a table
    std::optional<LoudnessTarget> target; // bring the output to this loudness
    bool dither = true; // TPDF dither into integer outputs whose level a target changed
    bool showHelp = false;

    // For an output folder.
    bool recursive = false; // walk the input folders' sub-folders too
    bool overwrite = false; // replace outputs that exist
    juce::String outputFormat; // "wav", "flac", "aiff", "mp3", "m4a", "opus", or empty to keep each input's
    int jobs = 1; // files rendered at once (the number of cores unless --jobs says)
    std::optional<ShardPlan::Share> shard; // --shard K/N: render only this task's share of the inputs

    /** Set for an output folder without --overwrite: an output another run
        wrote while this one rendered it is kept, and this one's dropped. */
    bool keepsExistingOutputs = false;

    // --merge-reports: the inputs are the reports of a sharded run's tasks,
    // the output the report of the whole run.
    bool mergeReports = false;

    // For lossy outputs (.mp3, .m4a, .opus).
    int bitrateKbps = 0; // 0: the codec's podcast default
    std::vector<std::pair<std::string, std::string>> tags; // --tag KEY=VALUE in order; an empty value removes
    std::optional<std::vector<CompressedMetadata::Chapter>> chapters; // --chapters FILE

    juce::String reportPath; // a JSON report of every file, or empty for none
    juce::String plotFolder; // a PNG picture of every rendered file goes here, or empty for none

    /** Whether loudness is measured: for the table, the report and the plots' figures. */
    bool measuresLoudness() const noexcept { return analyze || reportPath.isNotEmpty() || plotFolder.isNotEmpty(); }

    /** Parses argv; on failure returns nothing and sets `error` to a one-line message. */
    static std::optional<RenderOptions> parse (const juce::StringArray& arguments, juce::String& error);

    /** A mode name ("bypass", "Gentle", "Medium", "Powerful", any case) or the
        Mode parameter's normalised value as a plain decimal from 0 to 1/3 (a value
        between two positions runs the nearest one, as the knob does). On failure
        returns nothing and sets `error` to a one-line message. */
    static std::optional<float> parseMode (const juce::String& text, juce::String& error);

    /** The name of the mode a value runs ("bypass", "Gentle", "Medium",
        "Powerful"), chosen as the processor chooses it. */
    static juce::String modeName (float modeValue);

    static juce::String usage();
};

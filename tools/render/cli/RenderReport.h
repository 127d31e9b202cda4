#pragma once

#include "BatchPlan.h"
#include "FileRecord.h"
#include "RenderOptions.h"

#include <juce_core/juce_core.h>

#include <vector>

/** The JSON report --report writes:
        {"version": 2, "tool": "orvanta-render", "files": [ record, ... ]}
    with one record per file, in the order the files were named and walked.
    The fields and their meaning (docs/renderer.md, "The report") stay the same while
    "version" is 2; a change that could break a reader raises it. Version 2:
    "lra_lu" is taken from short-term loudness at 10 Hz (at 1 Hz in 1), and
    the loudness objects hold "max_momentary_lufs" and "max_short_term_lufs".
    A task of a sharded run (--shard) adds "shard" before "files": its share,
    the count and fingerprint of the whole run's inputs, and the whole plan,
    which is what lets --merge-reports tell a missing file from a missing task. */
class RenderReport final
{
public:
    static constexpr int version = 2;

    /** The whole report, pure ASCII (everything else escaped), ending in a newline. */
    static juce::String toJson (const std::vector<FileRecord>& records, const RenderOptions& options,
                                const BatchPlan::Sharing* sharing = nullptr);

    /** Writes the report into a hidden file beside `file` and renames it into
        place, so a reader finds the previous report or the whole new one,
        never a part. Returns one line on failure, empty on success. */
    static juce::String write (const juce::File& file, const std::vector<FileRecord>& records,
                               const RenderOptions& options, const BatchPlan::Sharing* sharing = nullptr);

    /** Writes `json` as write() does; `name` only appears in the message. */
    static juce::String writeText (const juce::File& file, const juce::String& json, const juce::String& name);

    /** A JSON string literal of `text`, quotes included: quote, backslash and
        control characters escaped, anything beyond ASCII as \u escapes
        (surrogate pairs above U+FFFF). */
    static juce::String quote (const juce::String& text);
};

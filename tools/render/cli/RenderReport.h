#pragma once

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
    the loudness objects hold "max_momentary_lufs" and "max_short_term_lufs". */
class RenderReport final
{
public:
    static constexpr int version = 2;

    /** The whole report, pure ASCII (everything else escaped), ending in a newline. */
    static juce::String toJson (const std::vector<FileRecord>& records, const RenderOptions& options);

    /** Writes the report into a hidden file beside `file` and renames it into
        place, so a reader finds the previous report or the whole new one,
        never a part. Returns one line on failure, empty on success. */
    static juce::String write (const juce::File& file, const std::vector<FileRecord>& records,
                               const RenderOptions& options);

    /** A JSON string literal of `text`, quotes included: quote, backslash and
        control characters escaped, anything beyond ASCII as \u escapes
        (surrogate pairs above U+FFFF). */
    static juce::String quote (const juce::String& text);
};

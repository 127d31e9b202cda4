#pragma once

#include "LoudnessMeter.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

/** The table --analyze prints: a heading, then one row per file with its path,
    integrated loudness, loudness range, true peak, sample peak and whether it
    lines up with the input. Columns are separated by two or more spaces; the
    path comes first and only it may hold spaces, so a reader can split a row
    from the right. */
class LoudnessTable final
{
public:
    /** `aligned` is for an output (whether each sample lines up with the input's);
        an input has none. */
    void addRow (const juce::String& path, const LoudnessMeter::Measurement& measurement, std::optional<bool> aligned);

    bool isEmpty() const noexcept { return rows.empty(); }

    /** The heading and the rows, each line ending in a newline. */
    juce::String toText() const;

    /** A measured value with this many decimals; "-inf" for minus infinity (no
        signal), "n/a" for NaN (not measurable). Never "-0.0". */
    static juce::String formatValue (double value, int decimals);

private:
    std::vector<juce::StringArray> rows;
};

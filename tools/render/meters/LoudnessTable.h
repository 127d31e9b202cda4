#pragma once

#include "LoudnessMeter.h"

#include <juce_core/juce_core.h>

#include <vector>

/** The table --analyze prints: a heading, then one row per file with its path,
    integrated loudness, loudness range, true peak, sample peak, and the
    loudest momentary and short-term readings. Columns are separated by two or more spaces; the
    path comes first and only it may hold spaces, so a reader can split a row
    from the right. */
class LoudnessTable final
{
public:
    void addRow (const juce::String& path, const LoudnessMeter::Measurement& measurement);

    bool isEmpty() const noexcept { return rows.empty(); }

    /** The heading and the rows, each line ending in a newline. */
    juce::String toText() const;

    /** A measured value with this many decimals; "-inf" for minus infinity (no
        signal), "n/a" for NaN (not measurable). Never "-0.0". */
    static juce::String formatValue (double value, int decimals);

private:
    std::vector<juce::StringArray> rows;
};

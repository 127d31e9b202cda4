#include "LoudnessTable.h"

#include <cmath>
#include <cstdio>

namespace
{
const char* const headings[] = { "path",           "integrated LUFS",    "LRA LU",
                                 "true peak dBTP", "sample peak dBFS",   "max momentary LUFS",
                                 "max short-term LUFS" };
constexpr int numColumns = (int) (sizeof (headings) / sizeof (headings[0]));
} // namespace

juce::String LoudnessTable::formatValue (double value, int decimals)
{
    if (std::isnan (value))
        return "n/a";

    if (std::isinf (value))
        return value < 0.0 ? "-inf" : "inf";

    char text[64];
    std::snprintf (text, sizeof (text), "%.*f", decimals, value);
    juce::String result (text);

    // A value just below zero rounds to "-0.0", which reads as a different number.
    if (result.startsWithChar ('-') && ! result.containsAnyOf ("123456789"))
        result = result.substring (1);

    return result;
}

void LoudnessTable::addRow (const juce::String& path, const LoudnessMeter::Measurement& measurement)
{
    // Two decimals throughout. The meter's loudness comes in 0.1 LU steps whose
    // values sit mid-step (-22.95, -23.05): one decimal would round those
    // unpredictably to either side. Peaks are exact, and a peak just over a
    // ceiling must not round down onto it.
    juce::StringArray row;
    row.add (path);
    row.add (formatValue (measurement.integratedLufs, 2));
    row.add (formatValue (measurement.loudnessRangeLu, 2));
    row.add (formatValue (measurement.truePeakDbtp, 2));
    row.add (formatValue (measurement.samplePeakDbfs, 2));
    row.add (formatValue (measurement.maxMomentaryLufs, 2));
    row.add (formatValue (measurement.maxShortTermLufs, 2));
    rows.push_back (row);
}

juce::String LoudnessTable::toText() const
{
    juce::StringArray heading;

    for (const char* name : headings)
        heading.add (name);

    int widths[numColumns] = {};

    for (int column = 0; column < numColumns; ++column)
    {
        widths[column] = heading[column].length();

        for (const auto& row : rows)
            widths[column] = juce::jmax (widths[column], row[column].length());
    }

    // The path is left-aligned, the values right-aligned under their headings.
    auto line = [&widths] (const juce::StringArray& cells)
    {
        juce::String text = cells[0].paddedRight (' ', widths[0]);

        for (int column = 1; column < numColumns; ++column)
            text << "  " << cells[column].paddedLeft (' ', widths[column]);

        return text << "\n";
    };

    juce::String text = line (heading);

    for (const auto& row : rows)
        text << line (row);

    return text;
}

#include "LoudnessTarget.h"

namespace
{
// An optional minus sign, digits with at most one decimal point, at least one
// digit: no plus, exponent, hexadecimal, infinity or NaN.
std::optional<double> parseSignedDecimal (const juce::String& text)
{
    const auto trimmed = text.trim();
    const auto digits = trimmed.startsWithChar ('-') ? trimmed.substring (1) : trimmed;

    if (! digits.containsOnly ("0123456789.") || ! digits.containsAnyOf ("0123456789")
        || digits.indexOfChar ('.') != digits.lastIndexOfChar ('.') || digits.length() > 20)
        return std::nullopt;

    return trimmed.getDoubleValue();
}

juce::String figure (double value)
{
    return juce::String ((int) value);
}
} // namespace

std::optional<LoudnessTarget> LoudnessTarget::preset (const juce::String& name, juce::String& error)
{
    LoudnessTarget target;
    const auto trimmed = name.trim();

    if (trimmed.equalsIgnoreCase ("podcast"))
    {
        target.stereoLufs = -16.0;
        target.monoLufs = -19.0;
        return target;
    }

    if (trimmed.equalsIgnoreCase ("broadcast"))
    {
        target.stereoLufs = -23.0;
        target.monoLufs = -23.0;
        return target;
    }

    error = "unknown target \"" + name + "\": use podcast (-16 LUFS, mono -19 LUFS) or broadcast (-23 LUFS)";
    return std::nullopt;
}

std::optional<LoudnessTarget> LoudnessTarget::fromLufs (const juce::String& text, juce::String& error)
{
    const auto value = parseSignedDecimal (text);

    if (! value)
    {
        error = "loudness must be a number of LUFS such as -16, not \"" + text + "\"";
        return std::nullopt;
    }

    if (*value < lowestLufs || *value > highestLufs)
    {
        error = "loudness " + text.trim() + " LUFS is out of range: give " + figure (lowestLufs) + " to "
                + figure (highestLufs) + " LUFS";
        return std::nullopt;
    }

    LoudnessTarget target;
    target.stereoLufs = *value;
    target.monoLufs = *value;
    return target;
}

std::optional<double> LoudnessTarget::parseCeiling (const juce::String& text, juce::String& error)
{
    const auto value = parseSignedDecimal (text);

    if (! value)
    {
        error = "true peak must be a number of dBTP such as -1, not \"" + text + "\"";
        return std::nullopt;
    }

    if (*value < lowestCeilingDbtp || *value > highestCeilingDbtp)
    {
        error = "true peak " + text.trim() + " dBTP is out of range: give " + figure (lowestCeilingDbtp) + " to "
                + figure (highestCeilingDbtp) + " dBTP";
        return std::nullopt;
    }

    return *value;
}

// The normalisedValue texts of AudioParameterFloatQuorvel: one rule per display kind.

#include "quorvel/AudioParameterFloatQuorvel.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace juce
{
namespace
{
    // Working storage of one text. Longer unit labels and texts are cut to fit.
    constexpr size_t unitCapacity = 20;
    constexpr size_t textCapacity = 50;

    // Zero-filled, so a case that writes nothing (a choice index with no name) returns an empty
    // string rather than stray bytes.
    struct TextBuffer
    {
        char text[textCapacity] = {};

        template <typename... Args>
        void format (const char* pattern, Args... args)
        {
            // snprintf never writes past the buffer and always terminates it.
            std::snprintf (text, sizeof (text), pattern, args...);
        }

        void copy (const char* source)
        {
            // The source goes in as an argument, not as the pattern, so a '%' in a choice name or
            // in ShowDuration's text is printed rather than read as a conversion.
            std::snprintf (text, sizeof (text), "%s", source);
        }
    };

    // Rounds halves away from zero and keeps the result inside int's range; a
    // value that is not a number gives the lowest int rather than undefined
    // behaviour.
    int roundToInt32 (double x)
    {
        // std::round takes halves away from zero: 2.5 gives 3 and -2.5 gives -3.
        const double rounded = std::round (x);

        // The negated test also catches NaN, since every comparison with NaN is false; the lowest
        // int is spelled as -2147483647 - 1 because the literal 2147483648 does not fit in an int.
        if (! (rounded > -2147483648.0))
            return -2147483647 - 1;

        if (rounded > 2147483647.0)
            return 2147483647;

        return (int) rounded;
    }

    // The logarithmic scale of kinds 6, 7 and 13, in single precision.
    float logScale (float normalisedValue, float a, float b)
    {
        // Position 0 gives a and 1 gives b, geometric in between: with a = 20, b = 20000 and 0.5,
        // exp(log 20 + 0.5 · log 1000) ≈ 632.5.
        return std::exp (std::log (a) + normalisedValue * (std::log (b) - std::log (a)));
    }
} // namespace

std::string AudioParameterFloatQuorvel::GetValueAsText (float normalisedValue) const
{
    char unit[unitCapacity] = {};
    std::snprintf (unit, sizeof (unit), "%s", unitLabel.toRawUTF8());

    const float a = displayMin;
    const float b = displayMax;
    const double v = (double) normalisedValue;
    TextBuffer out;

    switch (displayKind)
    {
        case 2:
            // Percent of the normalised value: 0.375 gives 37.5, which rounds to "38".
            out.format ("%d %s", roundToInt32 (v * 100.0), unit);
            break;

        case 3:
            if (normalisedValue <= 0.0f)
                out.copy ("OFF");
            else
                out.format ("%+.1f %s", v * v * v * (double) (b - a) + (double) a, unit);
            break;

        case 4:
            if (normalisedValue <= 0.0f)
                out.copy ("OFF");
            else
                out.format ("%+.1f %s", 20.0 * std::log10 (v * v * v * 3.162278), unit);
            break;

        case 5:
            if (normalisedValue <= 0.0f)
                out.copy ("OFF");
            else
                out.format ("%+.1f %s", 20.0 * std::log10 (v * v * v * 8.0), unit);
            break;

        case 6:
        {
            const float f = logScale (normalisedValue, a, b);

            // Bands of precision by magnitude; below 0.3 the text becomes the length of one
            // period, so 0.1 shows as ShowDuration(10) = "10 sec", and above 1000 the number is in
            // thousands with "k" before the unit, so 2500 prints "2.5 k" and the label.
            if (f == 0.0f)
                out.format ("0 %s", unit);
            else if ((double) f < 0.3)
                out.copy (ShowDuration (1.0 / (double) f).c_str());
            else if (f < 3.0f)
                out.format ("%.2f %s", (double) f, unit);
            else if (f < 30.0f)
                out.format ("%.1f %s", (double) f, unit);
            else if (f <= 1000.0f)
                out.format ("%.0f %s", (double) f, unit);
            else if (f <= 19000.0f)
                out.format ("%.1f k%s", (double) f / 1000.0, unit);
            else
                out.format ("%.0f k%s", (double) f / 1000.0, unit);
            break;
        }

        case 7:
        {
            const float f = logScale (normalisedValue, a, b);

            if (f == 0.0f)
                out.format ("0 %s", unit);
            else if (f < 3.0f)
                out.format ("%.2f %s", (double) f, unit);
            else if (f < 30.0f)
                out.format ("%.1f %s", (double) f, unit);
            else
                out.format ("%.0f %s", (double) f, unit);
            break;
        }

        case 8:
            out.format ("%+.01f %s", v * 15.0, unit);
            break;

        case 9:
            out.format ("%.01f %s", (double) (normalisedValue * normalisedValue) * 4.9 + 0.1, unit);
            break;

        case namedChoicesKind:
        {
            if (choiceNames.empty())
            {
                out.copy ("Modes not set!");
                break;
            }

            // The nearest step: with 5 steps, 0.6 gives round(2.4) = 2. An index past the last
            // name leaves the text empty.
            const float scaled = numSteps >= 2 ? std::round ((float) (numSteps - 1) * normalisedValue) : 0.0f;

            if (scaled >= 0.0f && scaled < (float) choiceNames.size())
                out.copy (choiceNames[(size_t) scaled].c_str());
            break;
        }

        case 11:
        {
            const float x = normalisedValue * (b - a) + a;

            // Spans narrower than 11 show one decimal, and anything within 0.1 of zero prints an
            // unsigned "  0.0" whose two spaces stand where a sign would be; wider spans show
            // whole numbers.
            if (b - a < 11.0f)
            {
                if (std::abs (x) < 0.1f)
                    out.format ("  0.0 %s", unit);
                else
                    out.format ("%+.1f %s", (double) x, unit);
            }
            else
            {
                const int n = roundToInt32 ((double) std::round (x));

                if (n == 0)
                    out.format ("  0 %s", unit);
                else
                    out.format ("%+d %s", n, unit);
            }
            break;
        }

        case 12:
        {
            const double inverseA = a == 0.0f ? 0.0 : 1.0 / (double) a;
            const double inverseB = b == 0.0f ? 0.0 : 1.0 / (double) b;
            // The reciprocal is interpolated along the square root of the position, with a zero
            // bound taken as reciprocal 0: for a = 1, b = 100 and 0.25, y = 0.01 · 0.5 + 1 · 0.5 =
            // 0.505 and h ≈ 1.98 prints "2.0", with no space before the unit.
            const double y = (inverseB - inverseA) * (double) std::sqrt (normalisedValue) + inverseA;
            const double h = y == 0.0 ? 0.0 : 1.0 / y;

            if (h >= 10.0)
                out.format ("%.0f%s", h, unit);
            else
                out.format ("%.1f%s", h, unit);
            break;
        }

        case 13:
        {
            // The log scale gives a number of seconds here; a non-positive result prints "0" and
            // the unit instead of a duration.
            const float f = logScale (normalisedValue, a, b);

            if (f <= 0.0f)
                out.format ("0 %s", unit);
            else
                out.copy (ShowDuration ((double) f).c_str());
            break;
        }

        default:
        {
            // A range of exactly 0 to 1 shows the clamped value itself with one decimal.
            if (a == 0.0f && b == 1.0f)
            {
                out.format ("%.01f %s", (double) jlimit (0.0f, 1.0f, normalisedValue), unit);
                break;
            }

            const float x = normalisedValue * (b - a) + a;
            const bool signedRange = a < 0.0f;

            // Decimals fall as b grows: above 29 none, above 2.9 one, otherwise two; kind 1 always
            // shows none. A negative a adds a sign: a = 0, b = 10 and 0.33 give "3.3".
            if (displayKind == 1 || b > 29.0f)
                out.format (signedRange ? "%+.0f %s" : "%.0f %s", (double) x, unit);
            else if (b > 2.9f)
                out.format (signedRange ? "%+.01f %s" : "%.01f %s", (double) x, unit);
            else
                out.format (signedRange ? "%+.02f %s" : "%.02f %s", (double) x, unit);
            break;
        }
    }

    // The buffer is always terminated, so the returned string holds everything up to the first
    // zero byte.
    return out.text;
}

std::string AudioParameterFloatQuorvel::ShowDuration (double seconds, unsigned)
{
    struct Unit
    {
        double length;
        const char* singular;
        const char* plural;
    };

    static constexpr Unit units[] = {
        { 31536000.0, " year", " years" },
        { 2592000.0, " month", " months" },
        { 86400.0, " day", " days" },
        { 3600.0, " hour", " hours" },
        { 60.0, " minute", " minutes" },
        { 1.0, " sec", " sec" },
        { 0.001, " ms", " ms" },
        { 0.000001, " micros", " micros" },
    };

    // Not a number or endless: no unit can count it.
    if (! std::isfinite (seconds))
        return {};

    double remaining = seconds;

    // Units run from largest to smallest and the first with a nonzero whole count is the one
    // shown, rounded down: 5400 seconds counts 0 years, months and days, then 1 hour, giving "1
    // hour".
    for (const auto& unit : units)
    {
        const double count = std::floor (remaining / unit.length);
        remaining -= count * unit.length;

        if (count != 0.0)
        {
            TextBuffer out;
            // A count of exactly one takes the singular label: "1 day" but "3 days".
            out.format ("%d%s", roundToInt32 (count), count == 1.0 ? unit.singular : unit.plural);
            return out.text;
        }
    }

    // Under one microsecond: nothing to count.
    return {};
}

} // namespace juce

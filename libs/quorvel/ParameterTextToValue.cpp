// Text typed into a host's value field, back to AudioParameterFloatQuorvel's
// normalised value: the inverse of each display kind's text.

#include "quorvel/AudioParameterFloatQuorvel.h"

#include <charconv>
#include <cmath>
#include <optional>

namespace juce
{
namespace
{
    struct Reading
    {
        double number;
        String rest; // what follows the number, trimmed: the unit, a prefix, a duration
    };

    // A decimal number at the start of the text, with a point whatever the locale.
    std::optional<Reading> readNumber (const String& text)
    {
        const auto utf8 = text.trim().toStdString();
        const char* start = utf8.c_str();
        const char* end = start + utf8.size();
        const char* digits = (start != end && *start == '+') ? start + 1 : start;

        double number = 0.0;
        const auto result = std::from_chars (digits, end, number, std::chars_format::general);

        if (result.ec != std::errc() || ! std::isfinite (number))
            return std::nullopt;

        return Reading { number, String::fromUTF8 (result.ptr, (int) (end - result.ptr)).trim() };
    }

    // "2 hours", "500 ms": the units ShowDuration writes, singular or plural.
    std::optional<double> readDuration (const String& text)
    {
        struct Unit
        {
            const char* singular;
            const char* plural;
            double seconds;
        };

        static constexpr Unit units[] = {
            { "year", "years", 31536000.0 }, { "month", "months", 2592000.0 }, { "day", "days", 86400.0 },
            { "hour", "hours", 3600.0 },     { "minute", "minutes", 60.0 },    { "sec", "sec", 1.0 },
            { "ms", "ms", 0.001 },           { "micros", "micros", 0.000001 },
        };

        const auto reading = readNumber (text);

        if (! reading)
            return std::nullopt;

        for (const auto& unit : units)
            if (reading->rest.equalsIgnoreCase (unit.singular) || reading->rest.equalsIgnoreCase (unit.plural))
                // A shade over the count: the text shows whole units, rounded down.
                return reading->number * unit.seconds * (1.0 + 1.0e-4);

        return std::nullopt;
    }

    // Where `f` lies on the logarithmic scale from a to b.
    std::optional<double> positionOnLogScale (double f, float a, float b)
    {
        if (! (f > 0.0) || ! (a > 0.0f) || ! (b > 0.0f) || a == b)
            return std::nullopt;

        return (std::log (f) - std::log ((double) a)) / (std::log ((double) b) - std::log ((double) a));
    }

    std::optional<double> positionOnLine (double x, float a, float b)
    {
        if (a == b)
            return std::nullopt;

        return (x - (double) a) / ((double) b - (double) a);
    }
} // namespace

std::optional<float> AudioParameterFloatQuorvel::GetValueFromText (const String& text) const
{
    const auto trimmed = text.trim();

    if (trimmed.isEmpty())
        return std::nullopt;

    const float a = displayMin;
    const float b = displayMax;
    std::optional<double> position;

    if (displayKind == namedChoicesKind)
    {
        if (numSteps < 2)
            return std::nullopt;

        const int names = jmin ((int) choiceNames.size(), numSteps);

        // A name in any case, or the number of a named choice.
        for (int i = 0; i < names; ++i)
            if (trimmed.equalsIgnoreCase (String::fromUTF8 (choiceNames[(size_t) i].c_str())))
                return (float) i / (float) (numSteps - 1);

        if (trimmed.containsOnly ("0123456789") && trimmed.length() <= 3 && trimmed.getIntValue() < names)
            return (float) trimmed.getIntValue() / (float) (numSteps - 1);

        return std::nullopt;
    }

    if ((displayKind >= 3 && displayKind <= 5) && trimmed.equalsIgnoreCase ("OFF"))
        return 0.0f;

    if (displayKind == 13)
    {
        if (const auto seconds = readDuration (trimmed))
            position = positionOnLogScale (*seconds, a, b);
    }
    else if (displayKind == 6 && readDuration (trimmed))
    {
        // Below 0.3 the scale is shown as the duration of one period.
        position = positionOnLogScale (1.0 / *readDuration (trimmed), a, b);
    }
    else if (const auto reading = readNumber (trimmed))
    {
        const double x = reading->number;

        switch (displayKind)
        {
            case 2: position = x / 100.0; break;
            case 3:
                if (const auto cube = positionOnLine (x, a, b))
                    position = std::cbrt (*cube);
                break;
            case 4: position = std::cbrt (std::pow (10.0, x / 20.0) / 3.162278); break;
            case 5: position = std::cbrt (std::pow (10.0, x / 20.0) / 8.0); break;
            case 6:
            case 7:
            {
                // "10.0 kHz": a thousands prefix before the unit.
                const bool kilo = displayKind == 6 && reading->rest.startsWithIgnoreCase ("k")
                                  && ! unitLabel.startsWithIgnoreCase ("k");
                position = positionOnLogScale (kilo ? x * 1000.0 : x, a, b);
                break;
            }
            case 8: position = x / 15.0; break;
            case 9: position = std::sqrt (jmax (0.0, (x - 0.1) / 4.9)); break;
            case 12:
            {
                if (x == 0.0)
                    break;

                const double inverseA = a == 0.0f ? 0.0 : 1.0 / (double) a;
                const double inverseB = b == 0.0f ? 0.0 : 1.0 / (double) b;

                if (inverseA != inverseB)
                {
                    const double root = (1.0 / x - inverseA) / (inverseB - inverseA);
                    position = root < 0.0 ? 0.0 : root * root;
                }
                break;
            }
            default:
                position = (a == 0.0f && b == 1.0f) ? x : positionOnLine (x, a, b);
                break;
        }
    }

    if (! position || std::isnan (*position))
        return std::nullopt;

    // In kinds 3 to 5 nothing but "OFF" means 0: the bottom of the scale is a
    // hair above it.
    if (displayKind >= 3 && displayKind <= 5 && *position < 1.0e-6)
        position = 1.0e-6;

    return (float) jlimit (0.0, 1.0, *position);
}

} // namespace juce

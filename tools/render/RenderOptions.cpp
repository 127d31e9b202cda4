/*
 * Parses the renderer's command line. Options with values may be written as "--mode Gentle" or
 * "--mode=Gentle", and a later option replaces an earlier one. Any other argument starting with
 * "-", except "-" alone, is refused. Unless help is asked for, exactly one positional argument
 * (the input) and an output path are required. Mode and block-size values must be wholly numeric,
 * so text after a number is refused rather than read as its leading digits.
 */
#include "RenderOptions.h"

#include <cmath>

namespace
{
// The index of each name is its knob position: index i maps to i / 9.
const char* const modeNames[] = { "bypass", "Gentle", "Medium", "Powerful" };

std::optional<int> parseBlockSize (const juce::String& text)
{
    const auto trimmed = text.trim();

    // At most nine digits keeps the value under 10^9, within an int, so getIntValue cannot
    // overflow. "0" passes this check and is refused below.
    if (trimmed.isEmpty() || ! trimmed.containsOnly ("0123456789") || trimmed.length() > 9)
        return std::nullopt;

    const int value = trimmed.getIntValue();
    return value > 0 ? std::optional<int> (value) : std::nullopt;
}
} // namespace

std::optional<float> RenderOptions::parseMode (const juce::String& text)
{
    const auto trimmed = text.trim();

    // For example, "medium" matches index 2, which gives 2/9, about 0.222: the default mode value.
    for (int index = 0; index < 4; ++index)
        if (trimmed.equalsIgnoreCase (modeNames[index]))
            return (float) index / 9.0f; // the knob's positions: 0, 1/9, 2/9, 1/3

    // A number must be all of the text: "0.5x" is a typo, not 0.5.
    if (trimmed.isEmpty() || ! trimmed.containsOnly ("0123456789.") || trimmed.indexOfChar ('.') != trimmed.lastIndexOfChar ('.'))
        return std::nullopt;

    // Only digits with at most one dot reach here, such as "0.5", ".5" or "1.", so no sign is
    // possible.
    const double value = trimmed.getDoubleValue();

    // Values above 1, such as "1.5", are refused.
    if (value < 0.0 || value > 1.0)
        return std::nullopt;

    return (float) value;
}

std::optional<RenderOptions> RenderOptions::parse (const juce::StringArray& arguments, juce::String& error)
{
    RenderOptions options;
    juce::StringArray positional;

    for (int i = 0; i < arguments.size(); ++i)
    {
        const auto& argument = arguments[i];

        // With "=", the value is everything after the first "=", which may be empty. Otherwise the
        // next argument is consumed by advancing i, so the loop never sees it as a positional. At
        // the end of the arguments the lambda sets `error`.
        auto takeValue = [&]() -> std::optional<juce::String>
        {
            if (argument.contains ("="))
                return argument.fromFirstOccurrenceOf ("=", false, false);

            if (i + 1 < arguments.size())
                return arguments[++i];

            error = "option " + argument + " needs a value";
            return std::nullopt;
        };

        // The name is the text before any "=", so "--block=256" matches "--block". Help is
        // compared as the whole argument, so "--help=x" falls through to the unknown-option error.
        const auto name = argument.upToFirstOccurrenceOf ("=", false, false);

        if (argument == "-h" || argument == "--help")
        {
            options.showHelp = true;
        }
        else if (name == "--mode" || name == "-m")
        {
            const auto value = takeValue();

            if (! value)
                return std::nullopt;

            const auto mode = parseMode (*value);

            if (! mode)
            {
                error = "unknown mode \"" + *value + "\": use bypass, Gentle, Medium, Powerful or a value from 0 to 1";
                return std::nullopt;
            }

            options.modeValue = *mode;
        }
        else if (name == "--block" || name == "-b")
        {
            const auto value = takeValue();

            if (! value)
                return std::nullopt;

            const auto block = parseBlockSize (*value);

            if (! block)
            {
                error = "block size must be a whole number from 1 up, not \"" + *value + "\"";
                return std::nullopt;
            }

            options.blockSize = *block;
        }
        else if (name == "--output" || name == "-o")
        {
            const auto value = takeValue();

            if (! value)
                return std::nullopt;

            options.outputPath = *value;
        }
        else if (argument.startsWith ("-") && argument != "-")
        {
            error = "unknown option " + argument + " (see --help)";
            return std::nullopt;
        }
        else
        {
            positional.add (argument);
        }
    }

    // Help returns before the input and output checks, so "--help" with nothing else succeeds.
    if (options.showHelp)
        return options;

    if (positional.size() != 1)
    {
        error = positional.isEmpty() ? "no input file given (see --help)" : "give exactly one input file (see --help)";
        return std::nullopt;
    }

    // An empty value, as from "--output=", also ends here.
    if (options.outputPath.isEmpty())
    {
        error = "no output file given: add -o OUTPUT";
        return std::nullopt;
    }

    options.inputPath = positional[0];
    return options;
}

juce::String RenderOptions::usage()
{
    return "Usage: orvanta-render [--mode MODE] [--block N] INPUT -o OUTPUT\n"
           "\n"
           "Runs an audio file through the Orvanta voice processor, as a host would.\n"
           "\n"
           "  -m, --mode MODE   bypass, Gentle, Medium or Powerful (any case), or the\n"
           "                    Mode parameter's normalised value from 0 to 1 (default Medium)\n"
           "  -b, --block N     samples per processing block (default 512)\n"
           "  -o, --output FILE where to write the result (WAV, AIFF or FLAC, by extension)\n"
           "  -h, --help        show this text\n"
           "\n"
           "INPUT may be WAV, AIFF or FLAC, mono or stereo. The output keeps the sample rate,\n"
           "channel count and sample format of the input (32-bit float stays 32-bit float).\n"
           "The output is written to a temporary file and renamed when complete; the input\n"
           "is never overwritten.\n";
}

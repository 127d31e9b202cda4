/*
 * Turns the renderer's argument list into a RenderOptions in one pass, then checks how the options
 * fit together. Each option branch gets its value through takeValue, checks it with a helper such
 * as parseCount, parseMode or ChapterList::parse, and records its long name in `given` through
 * firstTime, so the later checks can ask which options appeared. An argument that does not begin
 * with '-', or a lone "-", is collected as an input. After the loop, help ends parsing at once.
 * Otherwise inputs are required, --merge-reports admits only -o, and options that need a target or
 * an output are refused without them. parseMode and modeName convert between mode names and the
 * Mode knob's normalised value.
 */
#include "RenderOptions.h"

#include "ChapterList.h"

#include <algorithm>

#include <cmath>

namespace
{
// Indexed by knob position, where position i has the normalised value i / 9, so these four cover 0
// to 3/9; parseMode and modeName both rely on this order.
const char* const modeNames[] = { "bypass", "Gentle", "Medium", "Powerful" };

// Powerful, the last named position. Above it the knob has no positions.
constexpr float highestMode = 3.0f / 9.0f;

/** A whole number from 1 to `largest` (at most seven digits), in plain digits. */
std::optional<int> parseCount (const juce::String& text, int largest)
{
    const auto trimmed = text.trim();

    // Only digits pass, so a sign, a decimal point or an exponent ("+4", "4.0", "1e3") is refused
    // rather than read in part.
    if (trimmed.isEmpty() || ! trimmed.containsOnly ("0123456789"))
        return std::nullopt;

    // Leading zeros are harmless; anything longer than seven digits is too big.
    const auto digits = trimmed.trimCharactersAtStart ("0");

    // Seven digits reach at most 9,999,999, which an int holds, so getIntValue cannot overflow
    // before the range check; an all-zero text such as "000" trims to nothing and reads as 0,
    // which the check below refuses.
    if (digits.length() > 7)
        return std::nullopt;

    const int value = digits.getIntValue();
    // Example: "0064" with largest 64 gives 64, while "65" gives nothing.
    return value >= 1 && value <= largest ? std::optional<int> (value) : std::nullopt;
}

int defaultJobs()
{
    // A machine reporting more than 64 cores still gets 64, and the lower bound keeps the result
    // at least 1 whatever the count reports.
    return juce::jlimit (1, RenderOptions::mostJobs, juce::SystemStats::getNumCpus());
}

// Digits with at most one decimal point, and at least one digit: no sign,
// exponent, hexadecimal, infinity or NaN.
bool isPlainDecimal (const juce::String& text)
{
    // Without a '.', both index lookups give -1 and match; "1.2.3" fails because its first and
    // last '.' differ, and "." alone fails for lack of a digit. Spaces also fail, so callers trim
    // first.
    return text.containsOnly ("0123456789.") && text.containsAnyOf ("0123456789")
           && text.indexOfChar ('.') == text.lastIndexOfChar ('.');
}

// What follows an option that wants a value must not be another option:
// "-o --mode Gentle" lacks its output name.
bool looksLikeOption (const juce::String& text)
{
    // Any double-dash text counts, even an unknown one, so "-o --foo" reports a missing value
    // rather than writing to a file named --foo.
    if (text.startsWith ("--"))
        return true;

    // Short forms count only when exact or followed by '=', so a negative number such as "-16" or
    // a lone "-" can still be taken as a value.
    for (const char* name : { "-m", "-b", "-o", "-h" })
        if (text == name || text.startsWith (juce::String (name) + "="))
            return true;

    return false;
}
} // namespace

std::optional<float> RenderOptions::parseMode (const juce::String& text, juce::String& error)
{
    const auto trimmed = text.trim();

    // Names are tried first, in any case: "medium" gives 2/9.
    for (int index = 0; index < 4; ++index)
        if (trimmed.equalsIgnoreCase (modeNames[index]))
            return (float) index / 9.0f; // the knob's positions: 0, 1/9, 2/9, 1/3

    // A number must be all of the text: "0.1x" is a typo, not 0.1.
    if (! isPlainDecimal (trimmed))
    {
        error = "unknown mode \"" + text + "\": use bypass, Gentle, Medium, Powerful or a number from 0 to 0.3333333 (1/3)";
        return std::nullopt;
    }

    // The whole text is a plain decimal by now, so getDoubleValue reads all of it; with no sign
    // allowed the value is never negative, and only the upper bound needs a check.
    const auto value = (float) trimmed.getDoubleValue();

    // The bound is the float 3/9: "0.3333333" passes, while "0.34" is refused.
    if (value > highestMode)
    {
        error = "mode " + trimmed + " is beyond Powerful: numbers run from 0 (bypass) to 0.3333333 (1/3, Powerful)";
        return std::nullopt;
    }

    return value;
}

juce::String RenderOptions::modeName (float modeValue)
{
    // As the Mode parameter picks its position: round (9 x value), halves away from zero.
    const auto index = (int) std::round (9.0f * modeValue);
    // Example: 0.16 gives 1.44, index 1, Gentle; 0.17 gives 1.53, index 2, Medium. A value whose
    // rounded index falls outside 0 to 3 is shown as its number instead.
    return index >= 0 && index < 4 ? juce::String (modeNames[index]) : juce::String (modeValue);
}

// On any failure the partly filled options are dropped, and error holds the message of the check
// that failed.
std::optional<RenderOptions> RenderOptions::parse (const juce::StringArray& arguments, juce::String& error)
{
    RenderOptions options;
    // Set before the loop so that a later --jobs replaces it.
    options.jobs = defaultJobs();
    // positional gathers the input names in order; given records each option's long name once
    // seen, both for repeat checks and for the cross-option checks after the loop.
    juce::StringArray positional, given;
    std::optional<double> ceiling; // --true-peak, which may come before the target

    for (int i = 0; i < arguments.size(); ++i)
    {
        const auto& argument = arguments[i];
        // For an option, name is the part before any '=', so "--mode=Gentle" and "--mode Gentle"
        // reach the same branch; flags compare the whole argument, so "--analyze=1" falls to the
        // branch that refuses a value.
        const auto name = argument.startsWith ("-") ? argument.upToFirstOccurrenceOf ("=", false, false) : argument;

        auto takeValue = [&]() -> std::optional<juce::String>
        {
            // Only the first '=' splits: "--tag=title=A" yields "title=A", and "--output=" yields
            // an empty value that the branches needing a name refuse.
            if (argument.contains ("="))
                return argument.fromFirstOccurrenceOf ("=", false, false);

            // The pre-increment consumes the next argument, so the loop does not read it again as
            // an input.
            if (i + 1 < arguments.size() && ! looksLikeOption (arguments[i + 1]))
                return arguments[++i];

            error = "option " + argument + " needs a value";
            return std::nullopt;
        };

        // Each option once: a second -o (or --mode) is more likely a slip than a wish.
        auto firstTime = [&] (const juce::String& longName)
        {
            // The message shows the name as typed, while the stored long name makes "-m" followed
            // by "--mode" count as a repeat.
            if (given.contains (longName))
            {
                error = "option " + name + " is given twice: give it once";
                return false;
            }

            given.add (longName);
            return true;
        };

        if (argument == "-h" || argument == "--help")
        {
            // Help does not stop the loop, so a bad argument later still fails the parse; -h is
            // not recorded in given and may repeat.
            options.showHelp = true;
        }
        else if (argument == "--analyze")
        {
            if (! firstTime ("--analyze"))
                return std::nullopt;

            options.analyze = true;
        }
        else if (name == "--analyze")
        {
            error = "option --analyze takes no value";
            return std::nullopt;
        }
        else if (name == "--mode" || name == "-m")
        {
            const auto value = takeValue();

            // takeValue runs first, so a missing value is reported before a repeat.
            if (! value || ! firstTime ("--mode"))
                return std::nullopt;

            const auto mode = parseMode (*value, error);

            if (! mode)
                return std::nullopt;

            options.modeValue = *mode;
        }
        else if (name == "--loudness" || name == "--target")
        {
            const auto value = takeValue();

            if (! value)
                return std::nullopt;

            // Checked by hand rather than through firstTime, since either option rules out the
            // other; a repeat of the same one and a mix of the two get different messages.
            if (given.contains ("--loudness") || given.contains ("--target"))
            {
                error = given.contains (name) ? "option " + name + " is given twice: give it once"
                                              : juce::String ("give --target or --loudness, not both");
                return std::nullopt;
            }

            given.add (name);
            options.target = name == "--target" ? LoudnessTarget::preset (*value, error)
                                                : LoudnessTarget::fromLufs (*value, error);

            // An empty result from LoudnessTarget ends the parse.
            if (! options.target)
                return std::nullopt;
        }
        else if (name == "--true-peak")
        {
            const auto value = takeValue();

            if (! value || ! firstTime ("--true-peak"))
                return std::nullopt;

            // The ceiling waits in a local until after the loop, since the target it belongs to
            // may come later on the line.
            ceiling = LoudnessTarget::parseCeiling (*value, error);

            if (! ceiling)
                return std::nullopt;
        }
        else if (argument == "--no-dither")
        {
            if (! firstTime ("--no-dither"))
                return std::nullopt;

            options.dither = false;
        }
        else if (name == "--no-dither")
        {
            error = "option --no-dither takes no value";
            return std::nullopt;
        }
        else if (argument == "--recursive" || argument == "--overwrite")
        {
            // Both flags share this branch, and firstTime records each under its own name.
            if (! firstTime (argument))
                return std::nullopt;

            (argument == "--recursive" ? options.recursive : options.overwrite) = true;
        }
        else if (name == "--recursive" || name == "--overwrite")
        {
            error = "option " + name + " takes no value";
            return std::nullopt;
        }
        else if (name == "--format")
        {
            const auto value = takeValue();

            if (! value || ! firstTime ("--format"))
                return std::nullopt;

            // Stored trimmed and lowercased, so " FLAC " becomes "flac"; the message quotes the
            // value as given.
            const auto format = value->trim().toLowerCase();

            if (format != "wav" && format != "flac" && format != "aiff" && format != "mp3" && format != "m4a" && format != "opus")
            {
                error = "unknown output format \"" + *value + "\": use wav, flac, aiff, mp3, m4a or opus";
                return std::nullopt;
            }

            options.outputFormat = format;
        }
        else if (name == "--bitrate")
        {
            const auto value = takeValue();

            if (! value || ! firstTime ("--bitrate"))
                return std::nullopt;

            // 1 to 1000 kbit/s; a typed 0 is refused, so only an absent --bitrate leaves
            // bitrateKbps at 0.
            const auto kbps = parseCount (*value, 1000);

            if (! kbps)
            {
                error = "--bitrate must be a whole number of kbit/s, such as 128, not \"" + *value + "\"";
                return std::nullopt;
            }

            options.bitrateKbps = *kbps;
        }
        else if (name == "--tag")
        {
            const auto value = takeValue();

            if (! value)
                return std::nullopt;

            // --tag may repeat, so it skips firstTime, but it is still recorded so the
            // measure-only check below can see it.
            given.addIfNotAlreadyThere ("--tag");
            // Example: "Title = My Show" gives the key "title" and the value " My Show"; the key
            // is trimmed and lowercased, the value is kept exactly, and an empty value after '='
            // is allowed.
            const auto key = value->upToFirstOccurrenceOf ("=", false, false).trim().toLowerCase().toStdString();
            const auto& known = CompressedMetadata::carriedTags();

            // Both conditions are needed: text without '=' would otherwise give a whole-text key
            // that could match, such as a bare "title".
            if (! value->containsChar ('=') || std::find (known.begin(), known.end(), key) == known.end())
            {
                error = "--tag takes KEY=VALUE with KEY one of title, artist, album, date, comment, track, not \"" + *value + "\"";
                return std::nullopt;
            }

            // Tags keep command-line order, and a key given twice is stored twice.
            options.tags.emplace_back (key, value->fromFirstOccurrenceOf ("=", false, false).toStdString());
        }
        else if (name == "--chapters")
        {
            const auto value = takeValue();

            if (! value || ! firstTime ("--chapters"))
                return std::nullopt;

            // A relative name is resolved against the working directory at parse time.
            const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (*value);

            // 1 << 20 bytes is one megabyte, checked before the file is loaded; existsAsFile is
            // asked again for the message, to tell a missing file from one that is too large.
            if (! file.existsAsFile() || file.getSize() > (1 << 20))
            {
                error = "cannot read the chapters file " + *value + ": "
                        + (file.existsAsFile() ? "it is over a megabyte" : "no such file");
                return std::nullopt;
            }

            std::string problem;
            // ChapterList::parse's message names the offending line and is appended after the file
            // name.
            options.chapters = ChapterList::parse (file.loadFileAsString().toStdString(), problem);

            if (! options.chapters)
            {
                error = "the chapters file " + *value + ": " + juce::String (problem);
                return std::nullopt;
            }
        }
        else if (name == "--jobs")
        {
            const auto value = takeValue();

            if (! value || ! firstTime ("--jobs"))
                return std::nullopt;

            // The same 1 to mostJobs bound that defaultJobs applies.
            const auto jobs = parseCount (*value, mostJobs);

            if (! jobs)
            {
                error = "--jobs must be a whole number from 1 to " + juce::String (mostJobs) + ", not \"" + *value + "\"";
                return std::nullopt;
            }

            options.jobs = *jobs;
        }
        else if (name == "--shard")
        {
            const auto value = takeValue();

            if (! value || ! firstTime ("--shard"))
                return std::nullopt;

            std::string problem;
            // The trimmed text goes to ShardPlan::parseShare, and its message is passed on as it
            // stands.
            options.shard = ShardPlan::parseShare (value->trim().toStdString(), problem);

            if (! options.shard)
            {
                error = juce::String (problem);
                return std::nullopt;
            }
        }
        else if (argument == "--merge-reports")
        {
            if (! firstTime ("--merge-reports"))
                return std::nullopt;

            options.mergeReports = true;
        }
        else if (name == "--merge-reports")
        {
            error = "option --merge-reports takes no value: give the reports as inputs and the merged one with -o";
            return std::nullopt;
        }
        else if (name == "--report")
        {
            const auto value = takeValue();

            if (! value || ! firstTime ("--report"))
                return std::nullopt;

            // An empty name can only come from "--report=" or an empty next argument, since
            // takeValue refuses a missing one.
            if (value->isEmpty())
            {
                error = "the report file name is empty";
                return std::nullopt;
            }

            options.reportPath = *value;
        }
        else if (name == "--plot")
        {
            const auto value = takeValue();

            if (! value || ! firstTime ("--plot"))
                return std::nullopt;

            if (value->isEmpty())
            {
                error = "the plot folder name is empty";
                return std::nullopt;
            }

            options.plotFolder = *value;
        }
        else if (name == "--block" || name == "-b")
        {
            const auto value = takeValue();

            if (! value || ! firstTime ("--block"))
                return std::nullopt;

            // 1 to largestBlockSize, so a mistyped block size cannot ask for more than 1048576
            // samples per block.
            const auto block = parseCount (*value, largestBlockSize);

            if (! block)
            {
                error = "block size must be a whole number from 1 to " + juce::String (largestBlockSize) + ", not \""
                        + *value + "\"";
                return std::nullopt;
            }

            options.blockSize = *block;
        }
        else if (name == "--output" || name == "-o")
        {
            const auto value = takeValue();

            if (! value || ! firstTime ("--output"))
                return std::nullopt;

            if (value->isEmpty())
            {
                error = "the output file name is empty";
                return std::nullopt;
            }

            options.outputPath = *value;
        }
        else if (argument.startsWith ("-") && argument != "-")
        {
            // Anything else beginning with '-' is unknown; a lone "-" falls through to the inputs.
            error = "unknown option " + argument + " (see --help)";
            return std::nullopt;
        }
        else
        {
            positional.add (argument);
        }
    }

    // Help wins over every later check: "--help" alone, with no input or output, still succeeds.
    if (options.showHelp)
        return options;

    if (positional.isEmpty())
    {
        error = "no input file given (see --help)";
        return std::nullopt;
    }

    // An empty argument among the inputs is refused outright, wherever it stands.
    if (positional.contains (""))
    {
        error = "the input file name is empty";
        return std::nullopt;
    }

    if (options.mergeReports)
    {
        // given is in command-line order, so the first option other than --merge-reports and -o is
        // the one named; --analyze, --jobs and the rest are all refused here.
        for (const auto& option : given)
        {
            if (option != "--merge-reports" && option != "--output")
            {
                error = "option " + option + " does not apply to --merge-reports, which takes reports and -o MERGED.json";
                return std::nullopt;
            }
        }

        if (options.outputPath.isEmpty())
        {
            error = "no merged report given: add -o MERGED.json";
            return std::nullopt;
        }

        // The reports become the inputs, and inputPath mirrors the first one, as for a render.
        options.inputPaths = positional;
        options.inputPath = positional[0];
        return options;
    }

    // With --analyze and no -o nothing is written, and the render-only check below applies.
    const bool measureOnly = options.analyze && options.outputPath.isEmpty();

    if (options.outputPath.isEmpty() && ! options.analyze)
    {
        error = "no output file given: add -o OUTPUT (or --analyze to only measure the input)";
        return std::nullopt;
    }

    // A ceiling or dither without a target would change nothing.
    for (const char* targetOnly : { "--true-peak", "--no-dither" })
    {
        // Checked before the measure-only list, so "--analyze --no-dither" reports the missing
        // target first.
        if (! options.target && given.contains (targetOnly))
        {
            error = "option " + juce::String (targetOnly) + " applies to a loudness target: add --loudness or --target";
            return std::nullopt;
        }
    }

    // The --true-peak ceiling replaces the target's own whichever order the two were given in;
    // without --true-peak the target keeps the ceiling it came with.
    if (options.target && ceiling)
        options.target->ceilingDbtp = *ceiling;

    // Without an output nothing is rendered: a mode, block size or target would
    // be silently ignored, and the user may have forgotten the -o.
    for (const char* renderOnly : { "--mode", "--block", "--loudness", "--target", "--true-peak", "--no-dither",
                                    "--recursive", "--overwrite", "--format", "--jobs", "--report", "--plot",
                                    "--bitrate", "--tag", "--chapters", "--shard" })
    {
        // Each listed option changes only the written output, so it is refused while nothing is
        // written; --analyze and -o are left out because they decide whether anything is written.
        if (measureOnly && given.contains (renderOnly))
        {
            error = "option " + juce::String (renderOnly) + " applies to rendering: add -o OUTPUT, or leave it out to only measure";
            return std::nullopt;
        }
    }

    // inputPaths keeps every input in command-line order, and inputPath is the first, for a
    // single-file render.
    options.inputPaths = positional;
    options.inputPath = positional[0];
    return options;
}

juce::String RenderOptions::usage()
{
    // The limits quoted here (block 1 to 1048576, jobs 1 to 64, the output formats, the tag keys)
    // restate constants and checks in this file and its header, so a change to one needs the same
    // change to the other.
    return "Usage: orvanta-render [--mode MODE] [--block N] [--analyze] [--report FILE.json]\n"
           "                     [--plot FOLDER]\n"
           "                     [--loudness LUFS | --target NAME] [--true-peak DBTP] [--no-dither]\n"
           "                     INPUT -o OUTPUT\n"
           "       orvanta-render [options above] [--bitrate KBPS] [--tag KEY=VALUE]...\n"
           "                     [--chapters FILE] INPUT -o OUTPUT.mp3|.m4a|.opus\n"
           "       orvanta-render [options above] [--recursive] [--format FORMAT] [--overwrite]\n"
           "                     [--jobs N] [--shard K/N] INPUT... -o FOLDER\n"
           "       orvanta-render --analyze INPUT...\n"
           "       orvanta-render --merge-reports TASK.json... -o REPORT.json\n"
           "\n"
           "Runs audio files through the Orvanta voice processor, as a host would.\n"
           "\n"
           "  -m, --mode MODE   bypass, Gentle, Medium or Powerful (any case), or the Mode\n"
           "                    parameter's normalised value, a plain decimal from 0 to\n"
           "                    0.3333333 (1/3, Powerful); a value between two modes runs\n"
           "                    the nearer one, as the knob does (default Medium)\n"
           "  -b, --block N     samples per processing block, 1 to 1048576 (default 512);\n"
           "                    the result never depends on it\n"
           "  -o, --output FILE where to write the result: .wav, .aiff or .flac, or for\n"
           "                    publishing .mp3 (MP3, CBR), .m4a (AAC-LC) or .opus (Opus)\n"
           "      --bitrate KBPS\n"
           "                    the bit rate of .mp3, .m4a and .opus outputs (default:\n"
           "                    MP3 and AAC 128 stereo, 64 mono; Opus 96 and 48)\n"
           "      --tag KEY=VALUE\n"
           "                    set a tag of every lossy output (KEY: title, artist, album,\n"
           "                    date, comment, track); an empty VALUE removes it; may be\n"
           "                    given more than once\n"
           "      --chapters FILE\n"
           "                    chapters for every lossy output, one \"HH:MM:SS[.mmm] Title\"\n"
           "                    per line, replacing the input's\n"
           "      --loudness LUFS\n"
           "                    bring the output's integrated loudness to LUFS, -60 to 0\n"
           "      --target NAME podcast (-16 LUFS, mono -19 LUFS) or broadcast (-23 LUFS)\n"
           "      --true-peak DBTP\n"
           "                    with a target, hold true peaks at or below DBTP, -20 to 0\n"
           "                    (default -1)\n"
           "      --no-dither   with a target, round integer outputs without dither\n"
           "      --analyze     measure the loudness and peaks of the input and of the\n"
           "                    output as written, and print them as a table on stdout;\n"
           "                    without -o, only measure the inputs and write nothing\n"
           "      --report FILE.json\n"
           "                    write a JSON record of every file (paths, status, format,\n"
           "                    loudness before and after, gain, time); replaced if it exists\n"
           "      --plot FOLDER picture every rendered file as a PNG in FOLDER (made if\n"
           "                    missing): waveforms before and after, short-term loudness\n"
           "                    over time, the target and the figures; named after the\n"
           "                    output with .png added (into an output folder, at its\n"
           "                    path below it); replaced if it exists\n"
           "  -h, --help        show this text\n"
           "\n"
           "With more than one INPUT, or an INPUT that is a folder, the output is a folder\n"
           "(made if missing). Each file keeps its name and its path below the input folder;\n"
           "folders are searched for .wav, .aif, .aiff, .aifc, .flac, .ogg, .oga, .mp3,\n"
           ".m4a, .mp4, .opus and .webm files (any case); other files are left alone with a\n"
           "note. Files are rendered several at a time; one that fails never stops the\n"
           "others, and the exit code is then 1.\n"
           "      --recursive   walk the input folders' sub-folders too (never the output\n"
           "                    folder)\n"
           "      --format FORMAT\n"
           "                    wav, flac, aiff, mp3, m4a or opus: the outputs' format\n"
           "                    (default: each input's own; Ogg Vorbis becomes wav, .mp4\n"
           "                    m4a, WebM opus); the bit depth is kept where the format\n"
           "                    holds it\n"
           "      --overwrite   replace outputs that exist (without it they are skipped);\n"
           "                    an input is never overwritten; without it an output that\n"
           "                    another run writes meanwhile is kept (the file is then\n"
           "                    reported skipped)\n"
           "      --jobs N      files rendered at once, 1 to 64 (default: one per core)\n"
           "      --shard K/N   render only share K of N (K counted from 1, 1 <= K <= N):\n"
           "                    N tasks given the same inputs each take one share, with no\n"
           "                    coordinator. Every task orders the inputs alike and hands\n"
           "                    them out heaviest first, each to the share with the least\n"
           "                    weight so far (ties by path, then by the lower share); a\n"
           "                    file weighs its bytes, FLAC twice, lossy formats twelve\n"
           "                    times (their bytes hold that much more audio). No share\n"
           "                    exceeds 4/3 of the best split, though one input heavier\n"
           "                    than total/N makes its share heavier. Outputs that exist\n"
           "                    are skipped, so a task rerun finishes its share.\n"
           "                    Its --report records the plan; merge the tasks' reports\n"
           "                    with --merge-reports\n"
           "      --merge-reports\n"
           "                    the inputs are the reports of the N tasks of one sharded\n"
           "                    run; -o names the report of the whole run. Refused, with\n"
           "                    one line per problem and exit code 1, when a share is\n"
           "                    missing or given twice, when the tasks saw different\n"
           "                    inputs, or when an input no task recorded would be left out\n"
           "\n"
           "INPUT may be mono or stereo at 1000 Hz or more, in any of these formats (told\n"
           "by its contents, not its name):\n"
           "  WAV        8, 16 or 24-bit integer, 32-bit float\n"
           "  AIFF       8, 16 or 24-bit integer, 32-bit float (AIFF-C)\n"
           "  FLAC       up to 24 bits\n"
           "  Ogg Vorbis decoded to 32-bit float, so it needs a .wav or a lossy output\n"
           "  MP3, AAC or ALAC in MP4 (.m4a, .mp4), Opus in Ogg, Opus or Vorbis in WebM\n"
           "             decoded to 32-bit float by FFmpeg (the first audio stream of a\n"
           "             video file)\n"
           "Refused, since the processor works in 32-bit float and they could not come back\n"
           "exactly: 32-bit integer and 64-bit float samples (convert them to 24-bit or to\n"
           "32-bit float first). Ogg Vorbis output is refused too: it is lossy.\n"
           "\n"
           "The output keeps the sample rate, channel count and sample format of the input\n"
           "(32-bit float stays 32-bit float). Integer samples a format cannot hold at\n"
           "their own depth go into the next larger one with every value unchanged (8-bit\n"
           "into FLAC becomes 16-bit). In bypass every sample comes back exactly, except\n"
           "float samples beyond the processor's input limits (-30 to +20 on the left and\n"
           "in mono, -20 to +20 on the right), which it limits in every mode, as in a host.\n"
           "Cue points, markers, loops, INFO and broadcast text go into WAV and AIFF\n"
           "outputs; iXML, axml, AIFF category tags and broadcast text that is not UTF-8\n"
           "are left out. More than 256 markers of a kind, or a metadata chunk over\n"
           "64 MiB, is refused.\n"
           "\n"
           "A damaged input is refused, not rendered: a file cut short, a FLAC frame that\n"
           "fails its checksum or its MD5, an Ogg page that fails its checksum. The output\n"
           "is written to a temporary file and renamed only when complete and read back;\n"
           "the input is never overwritten. Errors are one line on stderr: exit code 2 for\n"
           "a bad command line, 1 for a file that cannot be read or written.\n"
           "\n"
           "--analyze measures after ITU-R BS.1770-4 and EBU R128, in mono or stereo at\n"
           "8000 Hz or more, and prints one row per file:\n"
           "  path              the file as named on the command line\n"
           "  integrated LUFS   programme loudness, gated; n/a under 400 ms of audio,\n"
           "                    -inf when nothing passes the gates (silence)\n"
           "  LRA LU            loudness range; n/a when no 3 s stretch is above -70 LUFS\n"
           "                    (under 3 s of audio, or silence)\n"
           "  true peak dBTP    highest inter-sample peak of any channel, -inf for silence\n"
           "  sample peak dBFS  highest sample of any channel, -inf for silence\n"
           "A file that cannot be measured gets one line on stderr and exit code 1; the\n"
           "others still get their rows.\n"
           "\n"
           "With --loudness or --target the whole output is measured first, then written\n"
           "with the one gain that brings its integrated loudness to the target; a true-\n"
           "peak limiter (3 ms look-ahead, no delay left in the output) holds the peaks\n"
           "that gain would push over the ceiling. Integer outputs get TPDF dither of\n"
           "+-1 step (the same every run) unless --no-dither; float outputs never do.\n"
           "A file that is silent, or under 400 ms and so too short to measure, is\n"
           "written with its level as it is, with one line on stderr saying so (exit 0).\n"
           "A lossy output (.mp3, .m4a, .opus) with a target is decoded again and\n"
           "measured as delivered, and encoded again (at most four times in all) where\n"
           "the encoder pushed a true peak over the ceiling or moved the loudness by more\n"
           "than 0.1 LU; --analyze and the report give the delivered file's figures.\n"
           "\n"
           "Unfinished outputs are hidden files named .orvanta-render-PID-N@HOST.NAME.part\n"
           "(or .spool) next to the output; those a killed run left are removed by the\n"
           "next run into that folder on the same machine, with one line saying so.\n";
}

/*
 * Reads a chapter list, one "H:MM:SS[.mmm] Title" line per chapter, into chapter records whose
 * start times are in seconds. parse splits the text into lines, skips blank ones and hands each of
 * the others to readLine. It then requires strictly rising start times, at most mostChapters
 * chapters and at least one chapter. The first failure stops it and sets error to a message that
 * names the line.
 */
#include "ChapterList.h"

#include <cctype>
#include <sstream>

namespace
{
/** Reads `count` digits at `at`, moving past them. */
bool digits (const std::string& line, std::size_t& at, std::size_t count, long long& value)
{
    // On failure `at` is left wherever reading stopped; the caller then gives up on the whole
    // line, so it is never rewound.
    value = 0;

    for (std::size_t i = 0; i < count; ++i, ++at)
    {
        if (at >= line.size() || ! std::isdigit ((unsigned char) line[at]))
            return false;

        value = value * 10 + (line[at] - '0');
    }

    return true;
}

/** "HH:MM:SS[.mmm] Title" (hours may have more digits), or nothing. */
std::optional<CompressedMetadata::Chapter> readLine (const std::string& line)
{
    std::size_t at = 0;
    long long hours = 0, minutes = 0, seconds = 0, millis = 0;
    std::size_t hourDigits = 0;

    // Hours are the leading run of digits, one to three of them, so a line indented by a space has
    // none and is refused.
    while (hourDigits < line.size() && std::isdigit ((unsigned char) line[hourDigits]))
        ++hourDigits;

    // Minutes and seconds must be exactly two digits and at most 59, so "1:5:00" and "0:60:00"
    // both fail.
    if (hourDigits < 1 || hourDigits > 3 || ! digits (line, at, hourDigits, hours) || at >= line.size() || line[at++] != ':'
        || ! digits (line, at, 2, minutes) || at >= line.size() || line[at++] != ':' || ! digits (line, at, 2, seconds)
        || minutes > 59 || seconds > 59)
        return std::nullopt;

    if (at < line.size() && line[at] == '.')
    {
        ++at;
        std::size_t fraction = 0;

        while (at + fraction < line.size() && std::isdigit ((unsigned char) line[at + fraction]))
            ++fraction;

        if (fraction < 1 || fraction > 3 || ! digits (line, at, fraction, millis))
            return std::nullopt;

        // The fraction is scaled to milliseconds by its length: ".5" reads 5 and becomes 500, and
        // ".05" becomes 50.
        for (; fraction < 3; ++fraction)
            millis *= 10;
    }

    if (at >= line.size() || (line[at] != ' ' && line[at] != '\t'))
        return std::nullopt;

    while (at < line.size() && (line[at] == ' ' || line[at] == '\t'))
        ++at;

    auto title = line.substr (at);

    while (! title.empty() && std::isspace ((unsigned char) title.back()))
        title.pop_back();

    if (title.empty())
        return std::nullopt;

    // The sum is kept in whole milliseconds before dividing; "1:02:03.5 Intro" gives ((1 × 60 + 2)
    // × 60 + 3) × 1000 + 500 = 3723500 ms, so 3723.5 s and the title "Intro".
    return CompressedMetadata::Chapter { (double) (((hours * 60 + minutes) * 60 + seconds) * 1000 + millis) / 1000.0, title };
}
} // namespace

std::optional<std::vector<CompressedMetadata::Chapter>> ChapterList::parse (const std::string& text, std::string& error)
{
    std::vector<CompressedMetadata::Chapter> chapters;
    std::istringstream lines (text);
    std::string line;
    int number = 0;

    while (std::getline (lines, line))
    {
        // Counted before the blank-line skip, so messages give the line's real position in the
        // text.
        ++number;

        // Drops the carriage return that getline leaves at the end of Windows line ends.
        if (! line.empty() && line.back() == '\r')
            line.pop_back();

        if (line.find_first_not_of (" \t") == std::string::npos)
            continue;

        const auto chapter = readLine (line);

        if (! chapter)
        {
            error = "line " + std::to_string (number) + " is not \"HH:MM:SS[.mmm] Title\"";
            return std::nullopt;
        }

        // Start times must strictly rise, so two chapters at the same time are refused too.
        if (! chapters.empty() && chapter->startSeconds <= chapters.back().startSeconds)
        {
            error = "line " + std::to_string (number) + " does not start after the chapter before it";
            return std::nullopt;
        }

        // Tested before the push, so exactly mostChapters chapters pass and the next one fails.
        if ((int) chapters.size() == mostChapters)
        {
            error = "it lists more than " + std::to_string (mostChapters) + " chapters";
            return std::nullopt;
        }

        chapters.push_back (*chapter);
    }

    if (chapters.empty())
    {
        error = "it lists no chapters";
        return std::nullopt;
    }

    return chapters;
}

// The manual pages as man shows them: no warning from the formatter, the width
// of a terminal kept, and every option the renderer's usage text lists explained.

#include "Command.h"
#include "ExtractedPackage.h"

#include <gtest/gtest.h>

#include <ostream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace
{
struct ManPage
{
    const char* file;
    const char* nameLine; // the NAME section's line, as man shows it

    friend std::ostream& operator<< (std::ostream& stream, const ManPage& page) { return stream << page.file; }
};

const ManPage manPages[] = {
    { "usr/share/man/man1/orvanta-render.1.gz", "orvanta-render - run audio files through the Orvanta voice processor" },
    { "usr/share/man/man1/orvanta.1.gz", "orvanta - voice processor for spoken word, as a standalone application" },
};

constexpr int terminalWidth = 80;

/** The page as man formats it for an 80-column terminal, with the formatter's
    warnings turned on. */
CommandResult showManPage (const char* file)
{
    return runCommand ({ "man", "--warnings", "-l", ExtractedPackage::get().installed (file).string() },
                       { { "MANWIDTH", std::to_string (terminalWidth) }, { "LC_ALL", "C.UTF-8" }, { "MAN_KEEP_FORMATTING", "" } });
}

std::size_t columns (const std::string& line)
{
    std::size_t count = 0;

    for (const unsigned char c : line)
        count += (c & 0xc0) != 0x80; // UTF-8 continuation bytes take no column

    return count;
}

/** Each option the usage text names: "--mode", and "-m" from "-m, --mode". */
std::set<std::string> optionsIn (const std::string& usage)
{
    std::set<std::string> options;
    const std::regex pattern (R"((--[a-z][a-z-]*)|(?:^|\s)(-[a-z]),)");

    for (std::sregex_iterator match (usage.begin(), usage.end(), pattern), end; match != end; ++match)
        options.insert ((*match)[1].matched ? (*match)[1].str() : (*match)[2].str());

    return options;
}

/** Whether a line of the page starts with the option, alone or in a list such
    as "-m, --mode MODE": the heading of its explanation, not a passing mention. */
bool explains (const std::string& page, const std::string& option)
{
    const std::regex heading ("^ +(-[a-z-]+, )*" + option + "([ ,].*)?$", std::regex::multiline);
    return std::regex_search (page, heading);
}
} // namespace

class ManPageDisplay : public ::testing::TestWithParam<ManPage>
{
};

TEST_P (ManPageDisplay, FormatsCleanlyWithinTerminalWidth)
{
    const auto shown = showManPage (GetParam().file);

    ASSERT_EQ (shown.exitCode, 0) << shown.failure << shown.errors;
    EXPECT_EQ (shown.errors, "") << "the formatter warned";
    EXPECT_NE (shown.output.find (GetParam().nameLine), std::string::npos) << shown.output;

    std::istringstream lines (shown.output);
    std::string line;

    for (int number = 1; std::getline (lines, line); ++number)
        EXPECT_LE (columns (line), (std::size_t) terminalWidth) << "line " << number << ": " << line;
}

INSTANTIATE_TEST_SUITE_P (InstalledPages, ManPageDisplay, ::testing::ValuesIn (manPages),
                          [] (const ::testing::TestParamInfo<ManPage>& page)
                          { return page.index == 0 ? std::string ("OrvantaRender") : std::string ("Orvanta"); });

TEST (RendererManPage, ExplainsEveryOptionOfTheUsageText)
{
    const auto usage = runCommand ({ ExtractedPackage::get().installed ("usr/bin/orvanta-render").string(), "--help" });
    ASSERT_EQ (usage.exitCode, 0) << usage.failure << usage.errors;

    const auto options = optionsIn (usage.output);
    ASSERT_GE (options.size(), 4u) << "no options found in the usage text:\n" << usage.output;

    const auto page = showManPage (manPages[0].file);
    ASSERT_EQ (page.exitCode, 0) << page.failure << page.errors;

    for (const auto& option : options)
        EXPECT_TRUE (explains (page.output, option)) << option << " is in the usage text but the manual page does not explain it";
}

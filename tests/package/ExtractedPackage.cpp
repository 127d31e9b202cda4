/*
 * Unpacks the built package once for the whole test run and keeps its control fields for tests to
 * query. The constructor records itself as the instance get() returns. SetUp clears and refills a
 * per-process folder with dpkg-deb -x, then reads the control file with dpkg-deb --field and
 * parses it. TearDown deletes the folder.
 */
#include "ExtractedPackage.h"

#include "Command.h"

#include <unistd.h>

#include <sstream>
#include <stdexcept>

namespace
{
// Set by the most recent constructor; get() throws while it is null.
ExtractedPackage* registered = nullptr;

/** The control file's fields, continuation lines joined with a newline. */
std::map<std::string, std::string> parseControl (const std::string& text)
{
    std::map<std::string, std::string> fields;
    std::istringstream lines (text);
    std::string line, current;

    while (std::getline (lines, line))
    {
        // A line starting with a space or tab continues the last field: "Description: Voice" then
        // " processor" gives "Voice\nprocessor". Continuation lines before any field, and lines
        // with no colon, are dropped.
        if (! line.empty() && (line[0] == ' ' || line[0] == '\t'))
        {
            if (! current.empty())
                fields[current] += "\n" + line.substr (1);
        }
        else if (const auto colon = line.find (':'); colon != std::string::npos)
        {
            current = line.substr (0, colon);
            const auto value = line.find_first_not_of (" \t", colon + 1);
            // Leading blanks after the colon are trimmed. A field with nothing after it maps to an
            // empty string, and a repeated name keeps its last value.
            fields[current] = value == std::string::npos ? std::string() : line.substr (value);
        }
    }

    return fields;
}
} // namespace

ExtractedPackage::ExtractedPackage (std::filesystem::path packageFile)
    : package (std::move (packageFile)),
      folder (std::filesystem::temp_directory_path() / ("orvanta-package-test-" + std::to_string (getpid())))
{
    registered = this;
}

ExtractedPackage& ExtractedPackage::get()
{
    if (registered == nullptr)
        throw std::logic_error ("no ExtractedPackage environment is registered");

    return *registered;
}

// A failure here stops the run before any test: without the package none means anything.
void ExtractedPackage::SetUp()
{
    if (! std::filesystem::is_regular_file (package))
        GTEST_FAIL() << ("no package at " + package.string() + ": build the target orvanta-package (orvanta-tests builds it)");

    // Clears anything left by an earlier run that had the same process id.
    std::filesystem::remove_all (folder);
    std::filesystem::create_directories (folder);

    const auto unpacked = runCommand ({ "dpkg-deb", "-x", package.string(), folder.string() });

    if (unpacked.exitCode != 0)
        GTEST_FAIL() << ("dpkg-deb could not unpack " + package.string() + ": " + unpacked.failure + unpacked.errors);

    const auto control = runCommand ({ "dpkg-deb", "--field", package.string() });

    if (control.exitCode != 0)
        GTEST_FAIL() << ("dpkg-deb could not read the control file of " + package.string() + ": " + control.failure + control.errors);

    fields = parseControl (control.output);
}

void ExtractedPackage::TearDown()
{
    std::error_code ignored;
    std::filesystem::remove_all (folder, ignored);
}

std::string ExtractedPackage::controlField (const std::string& name) const
{
    const auto found = fields.find (name);
    return found != fields.end() ? found->second : std::string();
}

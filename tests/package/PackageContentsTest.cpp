// The package as dpkg sees it: its control fields, where each part lands and
// with which permissions, and the files Debian wants compressed.

#include "Command.h"
#include "ExtractedPackage.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{
// Modes expected of installed files: 0644 gives the owner read and write and others read; 0755
// adds execute for all.
constexpr auto dataFile = fs::perms (0644);
constexpr auto program = fs::perms (0755);

/** The files of a folder, as paths relative to it. */
std::set<std::string> filesBelow (const fs::path& folder)
{
    std::set<std::string> files;

    // Only regular files are counted, so empty folders are not compared; is_regular_file follows
    // symbolic links.
    for (const auto& entry : fs::recursive_directory_iterator (folder))
        if (entry.is_regular_file())
            files.insert (fs::relative (entry.path(), folder).string());

    return files;
}

std::string modeText (fs::perms mode)
{
    char text[8];
    // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the rest.
    // Four octal digits and the terminating null fit the eight bytes, so 0755 becomes "0755".
    // Modes are compared as text so a failure prints readable octal.
    std::snprintf (text, sizeof (text), "%04o", (unsigned) mode & 07777);
    return text;
}
} // namespace

TEST (PackageControl, FieldsNameThisBuildAndItsLibraries)
{
    const auto& package = ExtractedPackage::get();

    EXPECT_EQ (package.controlField ("Package"), "orvanta");
    EXPECT_EQ (package.controlField ("Version"), ORVANTA_PACKAGE_VERSION);
    EXPECT_EQ (package.controlField ("Architecture"), ORVANTA_PACKAGE_ARCHITECTURE);
    EXPECT_EQ (package.controlField ("Section"), "sound");
    // rfind from position 0 is a starts-with test: the field must begin with that name and an
    // opening angle bracket.
    EXPECT_EQ (package.controlField ("Maintainer").rfind ("Quorvel <", 0), 0u) << package.controlField ("Maintainer");
    // The file name must follow dpkg's name_version_architecture.deb pattern.
    EXPECT_EQ (package.file().filename().string(),
               std::string ("orvanta_") + ORVANTA_PACKAGE_VERSION + "_" + ORVANTA_PACKAGE_ARCHITECTURE + ".deb");

    // Worked out from the binaries: the C library every one of them links, and the
    // loudness library only the renderer links.
    const auto depends = package.controlField ("Depends");
    // Substring checks: version constraints or alternatives around the library names still pass.
    EXPECT_NE (depends.find ("libc6"), std::string::npos) << depends;
    EXPECT_NE (depends.find ("libebur128"), std::string::npos) << depends;
    EXPECT_FALSE (package.controlField ("Description").empty());
}

TEST (PackageLayout, EveryPartLandsWhereHostsAndDesktopsLook)
{
    const auto& package = ExtractedPackage::get();
    const fs::path lv2Bundle = fs::path (ORVANTA_LV2_BUILT_BUNDLE).filename();
    const fs::path vst3Bundle = fs::path (ORVANTA_VST3_BUILT_BUNDLE).filename();
    // This is the binary's path inside its bundle folder: for a bundle B built with binary
    // B/x/lib.so it is x/lib.so, which is then looked for under the installed copy of the bundle.
    const auto vst3Binary = fs::relative (ORVANTA_VST3_BUILT_BINARY, ORVANTA_VST3_BUILT_BUNDLE);

    const std::vector<std::pair<fs::path, fs::perms>> expected {
        { "usr/bin/orvanta", program },
        { "usr/bin/orvanta-render", program },
        // Shared objects are loaded, never run: not executable.
        { "usr/lib/lv2" / lv2Bundle / ORVANTA_LV2_BINARY_NAME, dataFile },
        { "usr/lib/lv2" / lv2Bundle / "manifest.ttl", dataFile },
        { "usr/lib/vst3" / vst3Bundle / vst3Binary, dataFile },
        { "usr/share/applications/orvanta.desktop", dataFile },
        { "usr/share/icons/hicolor/scalable/apps/orvanta.svg", dataFile },
        { "usr/share/man/man1/orvanta.1.gz", dataFile },
        { "usr/share/man/man1/orvanta-render.1.gz", dataFile },
        { "usr/share/doc/orvanta/copyright", dataFile },
        { "usr/share/doc/orvanta/changelog.gz", dataFile },
    };

    for (const auto& [path, mode] : expected)
    {
        const auto installed = package.installed (path.string());
        // ASSERT ends the test at the first missing file, since its permissions cannot be read.
        ASSERT_TRUE (fs::is_regular_file (installed)) << path << " is not in the package";
        // status follows symbolic links, so a link is judged by the mode of the file it reaches.
        EXPECT_EQ (modeText (fs::status (installed).permissions()), modeText (mode)) << path;
    }
}

TEST (PackageLayout, PluginBundlesKeepTheirBuiltLayout)
{
    const auto& package = ExtractedPackage::get();

    for (const auto& [built, folder] : { std::pair<fs::path, std::string> (ORVANTA_LV2_BUILT_BUNDLE, "usr/lib/lv2"),
                                         std::pair<fs::path, std::string> (ORVANTA_VST3_BUILT_BUNDLE, "usr/lib/vst3") })
    {
        const auto installed = package.installed (folder) / built.filename();
        ASSERT_TRUE (fs::is_directory (installed)) << installed;
        // Compares the sets of relative file paths, not file contents: an extra, missing or moved
        // file fails.
        EXPECT_EQ (filesBelow (installed), filesBelow (built)) << built.filename();
    }
}

// gzip -9n: no file name and no time stamp in the header, so the same text gives
// the same package.
TEST (PackageLayout, CompressedFilesCarryNoNameOrTime)
{
    const auto& package = ExtractedPackage::get();

    for (const auto* path : { "usr/share/man/man1/orvanta.1.gz", "usr/share/man/man1/orvanta-render.1.gz",
                              "usr/share/doc/orvanta/changelog.gz" })
    {
        std::ifstream stream (package.installed (path), std::ios::binary);
        std::array<unsigned char, 10> header {};
        // The fixed gzip header is ten bytes: two magic bytes, the method, a flag byte, then a
        // four-byte modification time.
        stream.read (reinterpret_cast<char*> (header.data()), (std::streamsize) header.size());
        ASSERT_TRUE (stream) << path << " is shorter than a gzip header";

        EXPECT_TRUE (header[0] == 0x1f && header[1] == 0x8b) << path << " is not gzip";
        // Flag bit 0x08 marks a stored original file name.
        EXPECT_EQ (header[3] & 0x08, 0) << path << " carries a file name";
        // A zero time field means no time stamp is recorded.
        EXPECT_TRUE (header[4] == 0 && header[5] == 0 && header[6] == 0 && header[7] == 0) << path << " carries a time";
    }
}

TEST (PackageLayout, ChangelogStartsWithThisVersion)
{
    const auto changelog = runCommand ({ "gzip", "-dc", ExtractedPackage::get().installed ("usr/share/doc/orvanta/changelog.gz") });
    ASSERT_EQ (changelog.exitCode, 0) << changelog.failure << changelog.errors;
    // The decompressed changelog must start with its newest entry, whose first line begins with
    // the package name and this version in parentheses.
    EXPECT_EQ (changelog.output.rfind (std::string ("orvanta (") + ORVANTA_PACKAGE_VERSION + ") ", 0), 0u) << changelog.output;
}

TEST (DesktopEntry, ValidatesAndNamesInstalledProgramAndIcon)
{
    const auto& package = ExtractedPackage::get();
    const auto entry = package.installed ("usr/share/applications/orvanta.desktop");

    const auto validated = runCommand ({ ORVANTA_DESKTOP_FILE_VALIDATE, entry.string() });
    ASSERT_EQ (validated.exitCode, 0) << validated.failure << validated.output << validated.errors;
    // Any output, even a warning with exit status 0, fails the test.
    EXPECT_EQ (validated.output + validated.errors, "");

    std::ifstream stream (entry);
    std::string line, exec, icon;

    while (std::getline (stream, line))
    {
        // Keeps the text after Exec= up to the first space, dropping arguments: "Exec=orvanta %F"
        // has its space at 12, and 12 - 5 gives the 7 characters of "orvanta".
        if (line.rfind ("Exec=", 0) == 0)
            exec = line.substr (5, line.find (' ') == std::string::npos ? std::string::npos : line.find (' ') - 5);
        else if (line.rfind ("Icon=", 0) == 0)
            icon = line.substr (5);
    }

    ASSERT_FALSE (exec.empty());
    EXPECT_TRUE (fs::is_regular_file (package.installed ("usr/bin/" + exec))) << "Exec=" << exec << " is not installed";

    ASSERT_FALSE (icon.empty());
    bool iconFound = false;

    // The icon name is matched without its extension in any size's apps folder of the theme, so
    // orvanta.svg under scalable/apps matches Icon=orvanta.
    for (const auto& themeEntry : fs::recursive_directory_iterator (package.installed ("usr/share/icons/hicolor")))
        iconFound |= themeEntry.path().stem() == icon && themeEntry.path().parent_path().filename() == "apps";

    EXPECT_TRUE (iconFound) << "Icon=" << icon << " has no file in the hicolor theme";
}

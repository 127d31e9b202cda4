#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

/** The built Debian package, unpacked with dpkg-deb into a folder of its own for
    the whole run, as dpkg would lay it out under the root: the tests look at and
    run what a user would install. Registered as a global test environment. */
class ExtractedPackage final : public ::testing::Environment
{
public:
    explicit ExtractedPackage (std::filesystem::path packageFile);

    /** The environment registered by main(). */
    static ExtractedPackage& get();

    void SetUp() override;
    void TearDown() override;

    /** The folder standing for the root, "/", of the installed package. */
    const std::filesystem::path& root() const noexcept { return folder; }

    /** A path of the installed package, such as "usr/bin/orvanta", in root(). */
    std::filesystem::path installed (const std::string& pathBelowRoot) const { return folder / pathBelowRoot; }

    const std::filesystem::path& file() const noexcept { return package; }

    /** The fields of the package's control file, by name; empty if it has none. */
    std::string controlField (const std::string& name) const;

private:
    std::filesystem::path package;
    std::filesystem::path folder;
    std::map<std::string, std::string> fields;
};

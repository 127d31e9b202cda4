#pragma once

#include "StereoAudio.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

/** The test recording and what the command-line renderer makes of it in each mode:
    the expected output of every host test. Registered as a global test environment,
    so the files live in one scratch folder for the whole run. */
class ReferenceRenders final : public ::testing::Environment
{
public:
    explicit ReferenceRenders (std::filesystem::path rendererExecutable);

    void SetUp() override;
    void TearDown() override;

    /** The environment registered by main(). */
    static ReferenceRenders& get();

    const StereoAudio& input() const noexcept { return inputAudio; }

    /** The renderer's output for a mode name ("bypass", "Gentle", "Medium",
        "Powerful"); rendered on first use. Throws std::runtime_error if the renderer
        fails. */
    const StereoAudio& rendered (const std::string& modeName);

    /** Passes when `actual` is bit for bit the renderer's output for `modeName`;
        otherwise says where it first differs and which mode it follows instead. */
    ::testing::AssertionResult matchesRendering (const StereoAudio& actual, const std::string& modeName, int blockSize);

    /** For a failed comparison: how far `actual` follows each mode's rendering, which
        tells apart a wrong mode from a late one (such as a first block processed
        before the host's setting arrived). */
    std::string explainAgainstEveryMode (const StereoAudio& actual, int blockSize);

private:
    std::filesystem::path renderer;
    std::filesystem::path scratch;
    std::filesystem::path inputPath;
    StereoAudio inputAudio;
    std::map<std::string, StereoAudio> renders;
};

/*
 * Supplies the expected output for every host test. SetUp writes a generated test signal into a
 * per-process scratch folder and reads it back. `rendered` runs the command-line renderer once per
 * mode name and caches the result. `matchesRendering` compares a host's output against that result
 * and, when they differ, adds how far the output follows each of the four modes. The constructor
 * registers the instance for `get()`, and SetUp must run before any rendering because the renderer
 * reads the input file from the scratch folder.
 */
#include "ReferenceRenders.h"

#include "SampleComparison.h"
#include "TestSignal.h"
#include "WavFile.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <sstream>
#include <stdexcept>
#include <vector>

extern char** environ;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr double seconds = 3.0;

ReferenceRenders* registered = nullptr;

/** Runs a program with its arguments, without a shell; returns a description of the
    failure, or nothing when it exited with status 0. */
std::string runProgram (const std::vector<std::string>& arguments)
{
    std::vector<char*> argv;

    for (const auto& argument : arguments)
        argv.push_back (const_cast<char*> (argument.c_str()));

    argv.push_back (nullptr);

    pid_t child = 0;

    // posix_spawn uses argv[0] as a path without searching PATH, and it returns an error number
    // rather than setting errno, so that number goes to strerror.
    if (const int error = posix_spawn (&child, argv[0], nullptr, nullptr, argv.data(), environ); error != 0)
        return "cannot start " + arguments[0] + ": " + std::strerror (error);

    int status = 0;

    // Any result other than the child's pid means `status` was not filled, so the exit code cannot
    // be judged.
    if (waitpid (child, &status, 0) != child)
        return "lost track of " + arguments[0];

    if (WIFEXITED (status) && WEXITSTATUS (status) == 0)
        return {};

    std::ostringstream text;
    text << arguments[0];

    if (WIFEXITED (status))
        text << " exited with status " << WEXITSTATUS (status);
    else
        text << " was killed by signal " << WTERMSIG (status);

    return text.str();
}
} // namespace

ReferenceRenders::ReferenceRenders (std::filesystem::path rendererExecutable)
    : renderer (std::move (rendererExecutable))
{
    // Each construction overwrites the pointer, so `get()` returns the most recently constructed
    // environment.
    registered = this;
}

ReferenceRenders& ReferenceRenders::get()
{
    if (registered == nullptr)
        throw std::logic_error ("no ReferenceRenders environment is registered");

    return *registered;
}

void ReferenceRenders::SetUp()
{
    // The pid in the name keeps parallel test processes apart, and remove_all clears anything left
    // by an earlier process that had the same pid.
    scratch = std::filesystem::temp_directory_path() / ("orvanta-host-tests-" + std::to_string (getpid()));
    std::filesystem::remove_all (scratch);
    std::filesystem::create_directories (scratch);

    inputAudio = TestSignal::generate (sampleRate, seconds);
    inputPath = scratch / "input.wav";
    WavFile::write (inputPath.string(), inputAudio);

    // What the host tests feed the plug-in is what the renderer reads.
    inputAudio = WavFile::read (inputPath.string());
}

void ReferenceRenders::TearDown()
{
    std::error_code ignored;
    std::filesystem::remove_all (scratch, ignored);
}

const StereoAudio& ReferenceRenders::rendered (const std::string& modeName)
{
    // Results are cached by mode name, so the renderer runs at most once per mode in a test run.
    // References handed out stay valid because inserting into a std::map moves no existing
    // element.
    if (const auto found = renders.find (modeName); found != renders.end())
        return found->second;

    const auto outputPath = scratch / ("rendered-" + modeName + ".wav");

    if (const auto failure = runProgram ({ renderer.string(), "--mode", modeName, inputPath.string(), "-o", outputPath.string() });
        ! failure.empty())
        throw std::runtime_error ("rendering mode " + modeName + " failed: " + failure);

    return renders[modeName] = WavFile::read (outputPath.string());
}

std::string ReferenceRenders::explainAgainstEveryMode (const StereoAudio& actual, int blockSize)
{
    std::ostringstream text;
    text << "The host's output follows the renderer's";

    const char* separator = " ";

    // Every mode is compared, so a single failure may start the renderer for up to three modes
    // that no test has needed yet.
    for (const auto* mode : { "bypass", "Gentle", "Medium", "Powerful" })
    {
        const SampleComparison comparison (rendered (mode), actual, blockSize);
        text << separator << mode << " output for " << comparison.matchingPrefix() << " frames";
        separator = ", ";
    }

    text << " (of " << actual.numFrames() << ").";
    return text.str();
}

::testing::AssertionResult ReferenceRenders::matchesRendering (const StereoAudio& actual, const std::string& modeName, int blockSize)
{
    const SampleComparison comparison (rendered (modeName), actual, blockSize);

    if (comparison.identical())
        return ::testing::AssertionSuccess();

    return ::testing::AssertionFailure() << "differs from the renderer's " << modeName << " output: "
                                         << comparison.describe() << "\n" << explainAgainstEveryMode (actual, blockSize);
}

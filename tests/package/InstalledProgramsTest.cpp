// The installed programs at work: the renderer on the bundled sample, and the LV2
// plug-in found by its URI on a host's search path, sounding exactly as the
// installed renderer.

#include "Command.h"
#include "ExtractedPackage.h"
#include "Lv2Instance.h"
#include "Lv2Plugin.h"
#include "ModeCase.h"
#include "ReferenceRenders.h"

#include <sndfile.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <numeric>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{
/** A sound file read whole with libsndfile, samples interleaved. */
struct SoundFile
{
    SF_INFO info {};
    std::vector<float> samples;
    std::string error;

    explicit SoundFile (const fs::path& path)
    {
        SNDFILE* file = sf_open (path.c_str(), SFM_READ, &info);

        if (file == nullptr)
        {
            error = sf_strerror (nullptr);
            return;
        }

        samples.resize ((std::size_t) (info.frames * info.channels));
        const auto read = sf_readf_float (file, samples.data(), info.frames);
        sf_close (file);

        if (read != info.frames)
            error = "read " + std::to_string (read) + " of " + std::to_string (info.frames) + " frames";
    }
};

/** A folder of the test's own, removed afterwards. */
class ScratchFolder
{
public:
    ScratchFolder()
        : path (fs::temp_directory_path() / ("orvanta-package-scratch-" + std::to_string (getpid())))
    {
        fs::remove_all (path);
        fs::create_directories (path);
    }

    ~ScratchFolder()
    {
        std::error_code ignored;
        fs::remove_all (path, ignored);
    }

    const fs::path path;
};
} // namespace

TEST (InstalledRenderer, RendersTheBundledSampleToAValidFile)
{
    const ScratchFolder scratch;
    const auto output = scratch.path / "voice-sample-powerful.wav";

    const auto run = runCommand ({ ExtractedPackage::get().installed ("usr/bin/orvanta-render").string(),
                                   "--mode", "Powerful", ORVANTA_VOICE_SAMPLE, "-o", output.string() });
    ASSERT_EQ (run.exitCode, 0) << run.failure << run.errors;
    EXPECT_EQ (run.errors, "");

    const SoundFile input (ORVANTA_VOICE_SAMPLE);
    const SoundFile rendered (output);
    ASSERT_EQ (input.error, "");
    ASSERT_EQ (rendered.error, "") << output;

    // The input's shape, its 16-bit samples kept as 16-bit, in a WAV file.
    EXPECT_EQ (rendered.info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    EXPECT_EQ (rendered.info.channels, input.info.channels);
    EXPECT_EQ (rendered.info.samplerate, input.info.samplerate);
    EXPECT_EQ (rendered.info.frames, input.info.frames);

    // Processed: neither the input passed through nor silence.
    EXPECT_NE (rendered.samples, input.samples);
    const auto peak = std::accumulate (rendered.samples.begin(), rendered.samples.end(), 0.0f,
                                       [] (float highest, float sample) { return std::max (highest, std::abs (sample)); });
    EXPECT_GT (peak, 0.01f);
}

TEST (InstalledLv2Plugin, FoundByUriOnSearchPathAndMatchesInstalledRenderer)
{
    const auto& package = ExtractedPackage::get();
    const auto searchPath = package.installed ("usr/lib/lv2");

    // Only the package's folder: a bundle in ~/.lv2 or the build cannot stand in for it.
    ASSERT_EQ (setenv ("LV2_PATH", searchPath.c_str(), 1), 0);
    Lv2Plugin plugin (Lv2Plugin::SearchPath {}, ORVANTA_LV2_URI);

    EXPECT_EQ (fs::path (plugin.bundleFolder()).parent_path().parent_path(), searchPath);

    auto& references = ReferenceRenders::get();
    constexpr int blockSize = 512;

    Lv2Instance instance (plugin, references.input().sampleRate, blockSize);
    instance.setParameter (std::string (ORVANTA_LV2_URI) + ":mode", powerfulValue);
    EXPECT_TRUE (references.matchesRendering (instance.process (references.input()), "Powerful", blockSize));
}

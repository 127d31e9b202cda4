// orvanta-render with several inputs or an input folder, as a user runs it:
// folders walked into an output folder, files left alone with a note, one
// failing file among rendered ones, refusals before anything is written,
// --overwrite, --format, --jobs, and parallel output against serial.

#include "RendererCliFixture.h"
#include "TestAudioFiles.h"

#include <cstring>
#include <map>
#include <unistd.h>

namespace
{
/** Every file and folder below `root`, with each file's bytes: a picture of a
    folder to compare before and after a run. */
std::map<juce::String, juce::MemoryBlock> snapshotOf (const juce::File& root)
{
    // Entries are keyed by their path relative to `root`, so two snapshots of the same folder
    // compare equal only when the same files and folders exist and every file holds the same
    // bytes; a folder maps to an empty block.
    std::map<juce::String, juce::MemoryBlock> entries;

    // Recursive, with no flag to ignore hidden files, so dot-files such as in/.hidden.wav are
    // listed too; symbolic links are not followed, so a link to a folder, like link-to-in in the
    // refusal test, is one entry rather than a second copy of what it points at.
    for (const auto& entry : juce::RangedDirectoryIterator (root, true, "*", juce::File::findFilesAndDirectories,
                                                            juce::File::FollowSymlinks::no))
    {
        const auto file = entry.getFile();
        juce::MemoryBlock bytes;

        // Only files are loaded: a folder's entry stays an empty block, so for folders only their
        // presence counts in a comparison.
        if (! file.isDirectory())
            file.loadFileAsData (bytes);

        entries[file.getRelativePathFrom (root)] = bytes;
    }

    return entries;
}
} // namespace

// Adds to the shared fixture the inputs a batch needs: WAV files at nested paths, each with its
// own sound, and a truncated one.
class RendererBatch : public RendererCli
{
protected:
    /** A WAV file at `path` below the test's folder (its folders made): a tone
        whose pitch and level follow `seed`, so no two files are alike. */
    juce::File writeWav (const juce::String& path, int numChannels, int bitsPerSample, int seed = 1,
                         int numSamples = 30000, double sampleRate = 44100.0)
    {
        // `path` may reach several folders down, such as in/sub/deeper/e.WAV, so the parent
        // folders are made before the file is opened.
        const auto file = folder.getChildFile (path);
        EXPECT_TRUE (file.getParentDirectory().createDirectory().wasOk());
        juce::WavAudioFormat wav;
        const auto writer = createAudioWriter (wav, file.createOutputStream(), sampleRate, numChannels, bitsPerSample);
        EXPECT_NE (writer, nullptr);

        juce::AudioBuffer<float> buffer (numChannels, numSamples);

        // Level changes every 5000 samples: samples 0 to 4999 play at 0.02, samples 5000 to 9999
        // at 0.3 + 0.05 * seed (0.35 for seed 1), and so on. The step is 0.03 + 0.01 * seed
        // radians per sample (0.04 for seed 1), and adding `c` shifts each channel's phase, so
        // channels differ too.
        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < numSamples; ++i)
                buffer.setSample (c, i, (float) ((i / 5000 % 2 == 0 ? 0.02 : 0.3 + 0.05 * seed)
                                                 * std::sin ((0.03 + 0.01 * seed) * i + c)));

        writer->writeFromAudioSampleBuffer (buffer, 0, numSamples);
        return file;
    }

    /** A WAV file cut off halfway through its samples. */
    juce::File writeCutShort (const juce::String& path)
    {
        // Seed 7 is not used by any other input in these tests, so the truncated file differs from
        // the rest; its loud stretches reach 0.3 + 0.35 = 0.65.
        const auto file = writeWav (path, 2, 16, 7);
        const auto whole = bytesOf (file);
        // Halving the byte count keeps the header, written for all 30000 stereo 16-bit frames
        // (120000 data bytes), but leaves only about half of that data, so the header promises
        // more samples than the file holds. The renderer reports this as "it is cut short".
        EXPECT_TRUE (file.replaceWithData (whole.getData(), whole.getSize() / 2));
        return file;
    }

    // The absolute path text of a file under the test's folder, used to build the exact lines the
    // renderer prints.
    juce::String path (const juce::String& relative) const { return folder.getChildFile (relative).getFullPathName(); }
};

TEST_F (RendererBatch, RendersAFolderTreeIntoTheSamePathsAndCarriesOnPastAFailure)
{
    // The tree mixes inputs the walk must render (a.wav, b.wav, d.flac, and e.WAV with an
    // upper-case extension), one it cannot read (cut.wav) and ones it must skip (notes.txt and the
    // dot-file .hidden.wav).
    writeWav ("in/a.wav", 2, 16, 1);
    writeWav ("in/sub/b.wav", 1, 16, 2);
    writeCutShort ("in/sub/cut.wav");
    // The folder for d.flac is made here before testfiles::writeFlac writes into it.
    ASSERT_TRUE (folder.getChildFile ("in/sub/deeper").createDirectory().wasOk());
    ASSERT_TRUE (testfiles::writeFlac (folder.getChildFile ("in/sub/deeper/d.flac"),
                                       testfiles::integerSamples (2, 24, 20000), 24, 48000));
    writeWav ("in/sub/deeper/e.WAV", 2, 32, 3);
    folder.getChildFile ("in/notes.txt").replaceWithText ("not audio");
    writeWav ("in/.hidden.wav", 2, 16, 4);

    struct Case
    {
        const char* options;
        std::vector<const char*> rendered; // below in/ and out/
        std::vector<const char*> failed;
        std::vector<std::pair<const char*, const char*>> leftAlone; // below in/, and the reason's start
        // The whole run's exit status: 0 when nothing failed, 1 when a file failed while others
        // were still rendered.
        int exitCode;
    };

    // Without --recursive only the top-level a.wav is rendered and the sub folder is itself
    // reported as skipped, so three skips. With --recursive the sub folders are walked, cut.wav
    // fails and the exit code becomes 1, while the four readable files are still rendered.
    const Case cases[] = {
        { "", { "a.wav" }, {}, { { ".hidden.wav", "a hidden file" }, { "notes.txt", "not named as an audio file" },
                                 { "sub", "a folder (--recursive walks sub-folders)" } }, 0 },
        { "--recursive", { "a.wav", "sub/b.wav", "sub/deeper/d.flac", "sub/deeper/e.WAV" }, { "sub/cut.wav" },
          { { ".hidden.wav", "a hidden file" }, { "notes.txt", "not named as an audio file" } }, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.options);
        // The output folder is removed between cases so each run starts empty and the file count
        // at the end belongs to this run alone.
        folder.getChildFile ("out").deleteRecursively();
        // --jobs 2 makes files render concurrently, so the checks below also cover messages and
        // outputs from parallel work.
        const auto result = run (juce::String (c.options) + " --jobs 2 $/in -o $/out");
        EXPECT_EQ (result.exitCode, c.exitCode) << result.errorText;

        for (const char* name : c.rendered)
        {
            SCOPED_TRACE (name);
            const auto input = folder.getChildFile ("in").getChildFile (name);
            const auto output = folder.getChildFile ("out").getChildFile (name);
            // The text after " (" is not pinned; only the input, the arrow and the output path at
            // the same relative place are.
            EXPECT_TRUE (contains (result.errorText, "orvanta-render: rendered " + input.getFullPathName() + " -> "
                                                         + output.getFullPathName() + " ("))
                << result.errorText;

            // Rendered in the input's own format.
            const auto in = open (input);
            // `open` gives null when no registered format can read the file.
            const auto out = open (output);
            // ASSERT ends the whole test on a missing output, since the field checks below would
            // read through the null reader.
            ASSERT_NE (out, nullptr);
            // For example e.WAV stays a 32-bit WAV and d.flac stays a 24-bit FLAC, with the same
            // number of samples as its input.
            EXPECT_EQ (out->getFormatName(), in->getFormatName());
            EXPECT_EQ (out->numChannels, in->numChannels);
            EXPECT_EQ (out->bitsPerSample, in->bitsPerSample);
            EXPECT_EQ (out->lengthInSamples, in->lengthInSamples);
        }

        for (const char* name : c.failed)
        {
            const auto input = path ("in/" + juce::String (name));
            EXPECT_TRUE (contains (result.errorText, "orvanta-render: failed " + input + " (")) << result.errorText;
            // Two lines are looked for: one that follows the path with " (", and one that gives
            // the reason after the path.
            EXPECT_TRUE (contains (result.errorText, "orvanta-render: failed " + input + ": cannot read " + input
                                                         + ": it is cut short"))
                << result.errorText;
            // A file that fails leaves nothing behind in the output folder, not even a partial
            // file.
            EXPECT_FALSE (folder.getChildFile ("out/" + juce::String (name)).exists());
        }

        // Each skip line is the input's path, a colon and the start of its reason; the reason is
        // matched as a prefix of whatever follows.
        for (const auto& [name, reason] : c.leftAlone)
            EXPECT_TRUE (contains (result.errorText, "orvanta-render: skipped " + path ("in/" + juce::String (name)) + ": "
                                                         + reason))
                << result.errorText;

        // The summary closes the run: counts, then one line per failure.
        const auto summary = juce::String (c.rendered.size()) + " rendered, " + juce::String (c.failed.size())
                             + " failed, " + juce::String (c.leftAlone.size()) + " skipped, in ";
        // For the recursive case this expects "4 rendered, 1 failed, 2 skipped, in "; the timing
        // after "in " is not pinned.
        EXPECT_TRUE (contains (result.errorText, "orvanta-render: " + summary)) << result.errorText;

        // Nothing else in the output folder: no hidden temporary files, no
        // output for what was left alone.
        const auto written = snapshotOf (folder.getChildFile ("out"));
        size_t files = 0;

        // Only regular files are counted: the snapshot also holds the folders out/sub and
        // out/sub/deeper, made for nested outputs. A stray temporary file, or an output for a
        // skipped input, would push the count above the four files expected.
        for (const auto& entry : written)
            files += folder.getChildFile ("out").getChildFile (entry.first).existsAsFile() ? 1u : 0u;

        EXPECT_EQ (files, c.rendered.size());
    }
}

TEST_F (RendererBatch, RefusesARequestItCannotCarryOutBeforeWritingAnything)
{
    writeWav ("in/a.wav", 2, 16, 1);
    writeWav ("in/b.wav", 2, 16, 2);
    writeWav ("other/a.wav", 2, 16, 3);
    writeWav ("pair/x.wav", 2, 16, 4);
    // With --format flac, pair/x.wav and pair/x.flac both map to out/x.flac, which the third case
    // must refuse, while x.flac.wav maps to x.flac.flac and clashes with nothing.
    writeWav ("pair/x.flac.wav", 2, 16, 5);
    ASSERT_TRUE (testfiles::writeFlac (folder.getChildFile ("pair/x.flac"), testfiles::integerSamples (2, 16, 3000), 16,
                                       44100));
    writeWav ("nested/deep/y.wav", 2, 16, 6);
    // A folder with no audio files at all, for the "nothing to render" case.
    ASSERT_TRUE (folder.getChildFile ("empty").createDirectory());
    folder.getChildFile ("file.txt").replaceWithText ("a file");
    // A symbolic link to in: writing into link-to-in would land on the inputs under another path.
    ASSERT_EQ (symlink (path ("in").toRawUTF8(), path ("link-to-in").toRawUTF8()), 0);
    ASSERT_TRUE (folder.getChildFile ("linked-out").createDirectory());
    // A hard link: linked-out/a.wav and in/a.wav are one file under two names, so writing it would
    // change the input even though the paths differ.
    ASSERT_EQ (link (path ("in/a.wav").toRawUTF8(), path ("linked-out/a.wav").toRawUTF8()), 0);

    struct Case
    {
        const char* arguments;
        juce::String message; // all of the one line after "orvanta-render: ", or its start
        int exitCode;
    };

    // Exit code 2 is a request refused outright; 1 is the "nothing to render" outcome for folders
    // with no audio to take.
    const Case cases[] = {
        { "$/in/a.wav $/other/a.wav -o $/out", path ("in/a.wav") + " and " + path ("other/a.wav")
                                                   + " would both be written to " + path ("out/a.wav"), 2 },
        { "$/in $/other -o $/out", path ("in/a.wav") + " and " + path ("other/a.wav") + " would both be written to", 2 },
        { "--format flac $/pair -o $/out", path ("pair/x.flac") + " and " + path ("pair/x.wav")
                                               + " would both be written to " + path ("out/x.flac"), 2 },
        { "$/in -o $/in", "writing " + path ("in/a.wav") + " would overwrite the input " + path ("in/a.wav"), 2 },
        { "--overwrite $/in -o $/in/", "writing " + path ("in/a.wav") + " would overwrite the input", 2 },
        { "--overwrite $/in -o $/link-to-in", "writing " + path ("link-to-in/a.wav") + " would overwrite the input "
                                                  + path ("in/a.wav"), 2 },
        { "--overwrite $/in -o $/linked-out", "writing " + path ("linked-out/a.wav") + " would overwrite the input "
                                                  + path ("in/a.wav"), 2 },
        { "$/in/a.wav $/in/b.wav -o $/in", "writing " + path ("in/a.wav") + " would overwrite the input", 2 },
        { "$/in -o $/file.txt", "the output " + path ("file.txt") + " is a file", 2 },
        { "$/in/a.wav $/in/b.wav -o $/out.wav", "with several inputs or an input folder OUTPUT is a folder", 2 },
        { "$/empty -o $/out", "nothing to render: " + path ("empty") + " is a folder with no audio files", 1 },
        { "$/nested -o $/out", "nothing to render: " + path ("nested")
                                   + " is a folder with no audio files of its own (add --recursive", 1 },
        { "--format ogg $/in -o $/out", "unknown output format \"ogg\": use wav, flac, aiff, mp3, m4a or opus", 2 },
        { "--format flac $/in/a.wav -o $/out.flac", "option --format applies to an output folder", 2 },
        { "--recursive=yes $/in -o $/out", "option --recursive takes no value", 2 },
        { "--overwrite --overwrite $/in -o $/out", "option --overwrite is given twice", 2 },
        { "--jobs 2 --jobs 3 $/in -o $/out", "option --jobs is given twice", 2 },
        { "--jobs 0 $/in -o $/out", "--jobs must be a whole number from 1 to 64, not \"0\"", 2 },
        { "--jobs 65 $/in -o $/out", "--jobs must be a whole number from 1 to 64, not \"65\"", 2 },
        { "--jobs -1 $/in -o $/out", "--jobs must be a whole number from 1 to 64", 2 },
        { "--jobs 1.5 $/in -o $/out", "--jobs must be a whole number from 1 to 64", 2 },
        { "--jobs two $/in -o $/out", "--jobs must be a whole number from 1 to 64", 2 },
        { "--jobs '' $/in -o $/out", "--jobs must be a whole number from 1 to 64, not \"\"", 2 },
        { "--jobs 99999999999 $/in -o $/out", "--jobs must be a whole number from 1 to 64", 2 },
        { "--analyze --jobs 2 $/in/a.wav", "option --jobs applies to rendering", 2 },
        { "--analyze --report $/r.json $/in/a.wav", "option --report applies to rendering", 2 },
        { "--report '' $/in -o $/out", "the report file name is empty", 2 },
        { "--report $/missing/r.json $/in -o $/out", "cannot write the report " + path ("missing/r.json")
                                                         + ": its folder does not exist", 2 },
        { "--report $/in $/in/a.wav -o $/out.wav", "cannot write the report " + path ("in") + ": it is a folder", 2 },
        { "--report $/in/b.wav $/in -o $/out", "cannot write the report " + path ("in/b.wav") + ": it would replace", 2 },
        { "--report $/in/a.wav $/in/a.wav -o $/out.wav", "cannot write the report " + path ("in/a.wav")
                                                             + ": it would replace", 2 },
        { "--report $/out.wav $/in/a.wav -o $/out.wav", "cannot write the report " + path ("out.wav")
                                                            + ": it would replace", 2 },
    };

    // Taken once after all set-up and compared after every case, so any file, folder or report
    // written anywhere in the test's folder fails that case.
    const auto before = snapshotOf (folder);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.arguments);
        const auto result = run (c.arguments);
        EXPECT_EQ (result.exitCode, c.exitCode);
        // rfind with position 0 only matches at the very start, so this checks that stderr begins
        // with the prefix, letting a case give the whole message or just its start.
        EXPECT_EQ (result.errorText.rfind ("orvanta-render: " + c.message.toStdString(), 0), 0u) << result.errorText;
        // The refusal must be the only thing on stderr: no progress, summary or partial per-file
        // lines.
        EXPECT_TRUE (result.saidOneLine()) << result.errorText;
        EXPECT_EQ (result.outputText, "");
        EXPECT_TRUE (snapshotOf (folder) == before) << "a file was written, changed or removed";
    }

    // The limits themselves are accepted.
    for (const char* jobs : { "1", "64" })
    {
        SCOPED_TRACE (jobs);
        // --overwrite lets the second run, with 64 jobs, render again into the out folder the
        // first run made, rather than skip its files.
        const auto result = run ("--jobs " + juce::String (jobs) + " --overwrite $/in -o $/out");
        EXPECT_EQ (result.exitCode, 0) << result.errorText;
        EXPECT_TRUE (folder.getChildFile ("out/b.wav").existsAsFile());
    }
}

TEST_F (RendererBatch, ReplacesAnExistingOutputOnlyWithOverwrite)
{
    const auto input = writeWav ("in/a.wav", 2, 16, 1);
    const auto output = folder.getChildFile ("out/a.wav");

    // Bypass gives the input's samples back, Powerful does not.
    auto renderAlone = [&] (const char* mode)
    {
        const auto alone = folder.getChildFile ("alone.wav");
        // A single-file render is the reference for what each mode writes.
        EXPECT_EQ (run ("--mode " + juce::String (mode) + " $/in/a.wav -o $/alone.wav").exitCode, 0);
        const auto bytes = bytesOf (alone);
        // Removed so that each call starts with no alone.wav and leaves none behind.
        alone.deleteFile();
        return bytes;
    };

    const auto bypassed = renderAlone ("bypass");
    const auto powerful = renderAlone ("Powerful");
    // The modes must give different bytes, or the checks below could not tell which run wrote
    // out/a.wav.
    ASSERT_NE (bypassed, powerful);

    ASSERT_EQ (run ("--mode bypass $/in -o $/out").exitCode, 0);
    EXPECT_EQ (bytesOf (output), bypassed);

    // Without --overwrite the output is kept, said so, and not counted as a failure.
    const auto kept = run ("--mode Powerful $/in -o $/out");
    // A kept output is a skip, not a failure, so the exit code stays 0.
    EXPECT_EQ (kept.exitCode, 0) << kept.errorText;
    // The trailing newline makes this match the whole line, with nothing after the hint.
    EXPECT_TRUE (contains (kept.errorText, "orvanta-render: skipped " + input.getFullPathName() + ": "
                                               + output.getFullPathName() + " exists (--overwrite replaces it)\n"))
        << kept.errorText;
    EXPECT_TRUE (contains (kept.errorText, "orvanta-render: 0 rendered, 0 failed, 1 skipped, in ")) << kept.errorText;
    // Still the bypass render: the second run did not touch the file.
    EXPECT_EQ (bytesOf (output), bypassed);

    const auto replaced = run ("--mode Powerful --overwrite $/in -o $/out");
    EXPECT_EQ (replaced.exitCode, 0) << replaced.errorText;
    EXPECT_TRUE (contains (replaced.errorText, "orvanta-render: rendered " + input.getFullPathName()));
    EXPECT_EQ (bytesOf (output), powerful);
    // Only a.wav is in out: replacing left no temporary or backup file beside it.
    EXPECT_EQ (folder.getChildFile ("out").getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
}

TEST_F (RendererBatch, NeverWalksIntoItsOutputFolderNorWritesOverAnInput)
{
    writeWav ("in/a.wav", 2, 16, 1);
    writeWav ("in/sub/b.wav", 1, 16, 2);
    // Keyed relative to in, so this snapshot can be compared with later ones and looked up by
    // name, as with inputs.at ("a.wav").
    const auto inputs = snapshotOf (folder.getChildFile ("in"));

    // The output folder inside the input folder: made on the first run, left
    // alone by the walk on the next.
    ASSERT_EQ (run ("--recursive $/in -o $/in/out").exitCode, 0);
    // Now in/out exists inside the walked folder and holds the first run's outputs.
    const auto again = run ("--recursive --overwrite $/in -o $/in/out");
    EXPECT_EQ (again.exitCode, 0) << again.errorText;
    EXPECT_TRUE (contains (again.errorText, "orvanta-render: skipped " + path ("in/out") + ": the output folder, not walked"))
        << again.errorText;
    // The two rendered files are a.wav and sub/b.wav; the single skip is the output folder itself.
    EXPECT_TRUE (contains (again.errorText, "orvanta-render: 2 rendered, 0 failed, 1 skipped")) << again.errorText;
    EXPECT_TRUE (folder.getChildFile ("in/out/a.wav").existsAsFile());
    EXPECT_TRUE (folder.getChildFile ("in/out/sub/b.wav").existsAsFile());
    // Had the walk entered in/out, its a.wav and sub/b.wav would have come out as in/out/out/a.wav
    // and in/out/sub/sub/b.wav.
    EXPECT_FALSE (folder.getChildFile ("in/out/out").exists());
    EXPECT_FALSE (folder.getChildFile ("in/out/sub/sub").exists());
    ASSERT_TRUE (folder.getChildFile ("in/out").deleteRecursively());
    // Once the output folder is removed, the inputs are byte for byte as before both runs.
    EXPECT_TRUE (snapshotOf (folder.getChildFile ("in")) == inputs);

    // The input folder itself as the output folder: new names only.
    const auto beside = run ("--format flac $/in -o $/in");
    // --format flac changes each name, a.wav to a.flac, so no output path equals an input and the
    // run is allowed.
    EXPECT_EQ (beside.exitCode, 0) << beside.errorText;
    EXPECT_TRUE (folder.getChildFile ("in/a.flac").existsAsFile());
    // Writing a.flac beside it left a.wav unchanged.
    EXPECT_EQ (bytesOf (folder.getChildFile ("in/a.wav")), inputs.at ("a.wav"));

    // Run again, a.wav and the a.flac it made would both go to a.flac.
    const auto twice = run ("--format flac --overwrite $/in -o $/in");
    // Now in holds both a.wav and a.flac, which both map to in/a.flac, so the run is refused
    // outright with exit code 2.
    EXPECT_EQ (twice.exitCode, 2);
    EXPECT_TRUE (contains (twice.errorText, "would both be written to " + path ("in/a.flac"))) << twice.errorText;
}

TEST_F (RendererBatch, FormatChangesTheContainerAndKeepsTheSamples)
{
    writeWav ("in/s16.wav", 2, 16, 1);
    writeWav ("in/s24.wav", 1, 24, 2);
    writeWav ("in/s8.wav", 2, 8, 3);
    writeWav ("in/f32.wav", 2, 32, 4);
    // Two identical channels of a sine at 0.3, each 20000 samples, for the Ogg Vorbis input.
    std::vector<std::vector<float>> tone (2);

    for (int i = 0; i < 20000; ++i)
        for (auto& channel : tone)
            channel.push_back (0.3f * std::sin (0.01f * (float) i));

    ASSERT_TRUE (testfiles::writeOggVorbis (folder.getChildFile ("in/v.ogg"), tone, 44100));

    struct Case
    {
        const char* format; // --format, or empty for each input's own
        const char* input;
        const char* output;
        int bitsPerSample; // 0: the file fails
        const char* formatName;
    };

    // With no --format, v.ogg comes out as v.wav at 32 bits. FLAC refuses the 32-bit f32.wav, and
    // AIFF refuses the Ogg input; both are failures that suggest .wav. s8.wav becomes 16-bit FLAC.
    const Case cases[] = {
        { "", "s16.wav", "s16.wav", 16, "WAV file" },
        { "", "s8.wav", "s8.wav", 8, "WAV file" },
        { "", "f32.wav", "f32.wav", 32, "WAV file" },
        { "", "v.ogg", "v.wav", 32, "WAV file" }, // Ogg Vorbis is never written
        { "flac", "s16.wav", "s16.flac", 16, "FLAC file" },
        { "flac", "s24.wav", "s24.flac", 24, "FLAC file" },
        { "flac", "s8.wav", "s8.flac", 16, "FLAC file" }, // FLAC has no 8 bits: 16, every value kept
        { "flac", "f32.wav", "f32.flac", 0, nullptr },
        { "aiff", "s8.wav", "s8.aiff", 8, "AIFF file" },
        { "aiff", "s24.wav", "s24.aiff", 24, "AIFF file" },
        { "aiff", "v.ogg", "v.aiff", 0, nullptr },
    };

    // The run without --format goes first because the flac and aiff runs compare their samples
    // with its out- folder.
    for (const char* format : { "", "flac", "aiff" })
    {
        const auto formatOption = juce::String (format).isEmpty() ? juce::String() : "--format " + juce::String (format);
        // The empty format gives the folder name "out-", the one the comparisons below read back.
        const auto result = run (formatOption + " $/in -o $/out-" + juce::String (format));
        bool anyFails = false;

        for (const auto& c : cases)
        {
            // Each run checks only the cases listed for its own format.
            if (juce::String (c.format) != format)
                continue;

            SCOPED_TRACE (juce::String (c.input) + " with --format " + format);
            const auto output = folder.getChildFile ("out-" + juce::String (format)).getChildFile (c.output);

            // A bit depth of 0 marks a file that must fail in this run.
            if (c.bitsPerSample == 0)
            {
                anyFails = true;
                EXPECT_FALSE (output.exists());
                EXPECT_TRUE (contains (result.errorText, "orvanta-render: failed " + path ("in/" + juce::String (c.input))
                                                             + ": cannot write " + output.getFullPathName() + ": "))
                    << result.errorText;
                // The failure line ends with a hint to use .wav.
                EXPECT_TRUE (contains (result.errorText, "(use .wav)")) << result.errorText;
                continue;
            }

            const auto reader = open (output);
            ASSERT_NE (reader, nullptr) << result.errorText;
            EXPECT_EQ (reader->getFormatName(), juce::String (c.formatName));
            EXPECT_EQ ((int) reader->bitsPerSample, c.bitsPerSample);

            // The own-format run has nothing to compare against; it only fixes the reference
            // files.
            if (juce::String (format).isEmpty())
                continue;

            // The same samples as written into the input's own format; a
            // deeper format rounds the same audio to its own finer step.
            const auto same = folder.getChildFile ("out-").getChildFile (juce::String (c.input).replace (".ogg", ".wav"));
            // The reference's bit depth; the replace maps v.ogg to the v.wav the first run wrote.
            const auto sameBits = (int) open (same)->bitsPerSample;
            const auto expected = readAll (same);
            const auto actual = readAll (output);
            // ASSERT so that the sample loop below never reads past the end of the shorter buffer.
            ASSERT_EQ (actual.getNumSamples(), expected.getNumSamples());

            for (int channel = 0; channel < expected.getNumChannels(); ++channel)
            {
                // Same depth, for example s16 to 16-bit FLAC: the decoded floats must match
                // exactly, compared as raw bytes.
                if (sameBits == c.bitsPerSample)
                {
                    EXPECT_EQ (std::memcmp (actual.getReadPointer (channel), expected.getReadPointer (channel),
                                            sizeof (float) * (size_t) expected.getNumSamples()),
                               0)
                        << "channel " << channel;
                    continue;
                }

                // An integer format with b bits has a step of 2^-(b-1) in the range -1 to 1, so
                // rounding is off by at most 2^-b; two roundings add. For s8.wav to FLAC, 8 and 16
                // bits give 2^-8 + 2^-16, about 0.0039.
                const double halfSteps = std::ldexp (1.0, -sameBits) + std::ldexp (1.0, -c.bitsPerSample);

                // ASSERT stops at the first sample out of range rather than reporting thousands.
                for (int i = 0; i < expected.getNumSamples(); ++i)
                    ASSERT_LE (std::abs (actual.getSample (channel, i) - expected.getSample (channel, i)), halfSteps)
                        << "channel " << channel << ", sample " << i;
            }
        }

        // The run exits 1 when any of its files failed, otherwise 0: the flac and aiff runs each
        // hold one failure.
        EXPECT_EQ (result.exitCode, anyFails ? 1 : 0) << result.errorText;
    }
}

TEST_F (RendererBatch, ParallelFilesComeOutBitForBitAsSerialOnesAndAsEachAlone)
{
    // Mono and stereo, integer and float, with a loudness target: every path
    // through the renderer, several at once.
    for (int i = 0; i < 6; ++i)
        writeWav ("in/f" + juce::String (i) + ".wav", 1 + i % 2, i % 3 == 0 ? 32 : 16, i + 1, 20000 + 3000 * i);

    // The inputs f0 to f5 alternate mono and stereo; f0 and f3 are 32-bit, the rest 16-bit;
    // lengths grow from 20000 to 35000 samples. The one-job run is the reference.
    ASSERT_EQ (run ("--target podcast --jobs 1 $/in -o $/serial").exitCode, 0);
    ASSERT_EQ (run ("--target podcast --jobs 4 $/in -o $/parallel").exitCode, 0);

    for (int i = 0; i < 6; ++i)
    {
        const auto name = "f" + juce::String (i) + ".wav";
        SCOPED_TRACE (name);
        const auto serial = bytesOf (folder.getChildFile ("serial").getChildFile (name));
        // Bit for bit: parallel work must not change any file's bytes.
        EXPECT_EQ (bytesOf (folder.getChildFile ("parallel").getChildFile (name)), serial);

        // f0 (mono, 32-bit) and f1 (stereo, 16-bit) are also rendered as single files, and must
        // match the batch output byte for byte.
        if (i < 2)
        {
            ASSERT_EQ (run ("--target podcast $/in/" + name + " -o $/alone.wav").exitCode, 0);
            EXPECT_EQ (bytesOf (folder.getChildFile ("alone.wav")), serial);
        }
    }
}

TEST_F (RendererBatch, DrawsOneBarOnATerminalAndNoneInAPipe)
{
    writeWav ("in/a.wav", 2, 16, 1);
    writeWav ("in/b.wav", 2, 16, 2);

    // `run` sends stderr to a temporary file, not a terminal, so no progress bar should be drawn.
    const auto piped = run ("$/in -o $/piped");
    ASSERT_EQ (piped.exitCode, 0);
    // "files, " and the carriage return that redraws the bar in place are both parts of the bar,
    // so neither may appear.
    EXPECT_FALSE (contains (piped.errorText, "files, ")) << piped.errorText;
    EXPECT_FALSE (contains (piped.errorText, "\r")) << piped.errorText;

    const auto command = juce::String (ORVANTA_RENDER_BINARY).quoted() + " " + path ("in").quoted() + " -o "
                         + path ("terminal").quoted();
    // script -qec runs the command under a pseudo-terminal, discarding its transcript to
    // /dev/null; whatever the renderer writes to that terminal, stderr included, comes back on
    // script's standard output.
    const auto onTerminal = runShell ("script -qec " + command.quoted ('\'') + " /dev/null").outputText;
    // Two 30000-sample files at 44.1 kHz make 60000 samples, about 1.36 seconds, shown as 0:01.
    EXPECT_TRUE (contains (onTerminal, "] 2/2 files, 0:01 of audio")) << onTerminal;
    EXPECT_TRUE (contains (onTerminal, "\r")) << onTerminal;
    // The closing summary still follows the bar on a terminal.
    EXPECT_TRUE (contains (onTerminal, "0 failed")) << onTerminal;
}

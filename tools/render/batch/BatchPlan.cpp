/*
 * Turns a batch run's input paths into a list of jobs and checks the list before anything is
 * written. Each file named directly becomes one job writing into the output folder. Folders are
 * walked with their entries in byte order of name. Hidden entries, links to folders and the output
 * folder itself are recorded with a reason but not walked, and audio files are mirrored under the
 * output folder by their relative path. make then refuses the run when nothing would render, when
 * OUTPUT is a file or is named like audio, when two jobs share an output, or when an output is an
 * input. Otherwise it marks existing outputs unless overwriting, and keepShare afterwards keeps
 * one share's jobs.
 */
#include "BatchPlan.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace
{
using Job = BatchPlan::Job;

// hasAudioExtension matches these regardless of case against the text from the last dot.
const char* const audioExtensions[] = { ".wav", ".aif", ".aiff", ".aifc", ".flac", ".ogg",
                                        ".mp3", ".m4a", ".mp4", ".opus", ".webm", ".oga" };

juce::File fileFor (const juce::String& path)
{
    // Relative paths are resolved against the working directory; an absolute path is kept as it
    // is.
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

/** A path as the user gave it, to put names below: no trailing separator. */
juce::String asFolderName (const juce::String& path)
{
    // For example, "out//" becomes "out", while "/" trims to nothing and is kept as "/".
    const auto trimmed = path.trimCharactersAtEnd ("/");
    return trimmed.isEmpty() ? juce::String ("/") : trimmed;
}

juce::String below (const juce::String& folderName, const juce::String& relative)
{
    // For example, "out" with "a.wav" gives "out/a.wav", and "/" with "a.wav" gives "/a.wav".
    return folderName.endsWithChar ('/') ? folderName + relative : folderName + "/" + relative;
}

/** The device and inode a path leads to (through links), if it exists: the
    same file, however named, linked or hard-linked. */
std::optional<std::pair<dev_t, ino_t>> identityOf (const juce::File& file)
{
    struct stat info {};

    // stat follows symbolic links, so a link and its target share one identity; a missing path
    // gives nothing.
    if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return std::nullopt;

    return std::make_pair (info.st_dev, info.st_ino);
}

/** Walks one input folder, into its sub-folders with `recursive`, never into
    `outputFolder` (it would meet what this run writes, or wrote last time). */
class FolderWalk
{
public:
    FolderWalk (const RenderOptions& options, const juce::File& outputFolderToSkip, const juce::String& outputFolderName)
        : recursive (options.recursive), format (options.outputFormat), outputFolder (outputFolderToSkip),
          outputName (outputFolderName)
    {
    }

    void walk (const juce::File& root, const juce::String& rootName, std::vector<Job>& jobs)
    {
        visit (root, rootName, {}, jobs);
    }

    // Set for any folder entry, whether or not it is walked; nothingToRender uses it for its hint.
    bool sawSubFolders = false;

private:
    struct Entry
    {
        juce::String name;
        fs::directory_entry entry;
    };

    void visit (const juce::File& folder, const juce::String& folderName, const juce::String& relative,
                std::vector<Job>& jobs)
    {
        std::error_code error;
        std::vector<Entry> entries;
        fs::directory_iterator iterator (folder.getFullPathName().toStdString(), error);

        // The iterator reports failure through `error` instead of throwing, and the first failure
        // ends the listing.
        for (; ! error && iterator != fs::directory_iterator(); iterator.increment (error))
            entries.push_back ({ juce::String::fromUTF8 (iterator->path().filename().c_str()), *iterator });

        // A folder that cannot be listed, even partway through, becomes one unreadable job, and
        // none of its entries are kept.
        if (error)
        {
            Job job;
            job.kind = Job::Kind::unreadable;
            job.input = folder;
            job.inputName = folderName;
            job.reason = "cannot read the folder " + folderName + ": " + juce::String (error.message()).toLowerCase();
            jobs.push_back (job);
            return;
        }

        // The same order on every run and every file system.
        std::sort (entries.begin(), entries.end(),
                   [] (const Entry& a, const Entry& b) { return std::strcmp (a.name.toRawUTF8(), b.name.toRawUTF8()) < 0; });

        // Entries are in byte order of their UTF-8 names, so upper case sorts first: "B.wav" comes
        // before "a.wav".
        for (const auto& [name, entry] : entries)
        {
            const auto file = folder.getChildFile (name);
            const auto shown = below (folderName, name);
            // `shown` is the path as the user sees it; `path` is relative to the walked root and
            // is mirrored under the output folder. For example, with root "in", "x/a.wav" gives
            // shown "in/x/a.wav" and path "x/a.wav".
            const auto path = relative.isEmpty() ? name : relative + "/" + name;
            std::error_code ignored;
            const bool isLink = entry.is_symlink (ignored);
            // is_directory follows links and is_symlink does not, so a link to a folder is both.
            // Failed queries read as false.
            const bool isFolder = entry.is_directory (ignored);

            auto leaveAlone = [&] (const juce::String& why)
            {
                Job job;
                job.kind = Job::Kind::notAudio;
                job.input = file;
                job.inputName = shown;
                job.reason = why;
                jobs.push_back (job);
            };

            if (isFolder)
            {
                sawSubFolders = true;

                // The output folder is checked first, so it is never walked, even with
                // --recursive.
                if (isOutputFolder (file, entry))
                    leaveAlone ("the output folder, not walked");
                else if (! recursive)
                    leaveAlone ("a folder (--recursive walks sub-folders)");
                else if (isLink)
                    leaveAlone ("a link to a folder, not followed");
                else if (name.startsWithChar ('.'))
                    leaveAlone ("a hidden folder, not walked");
                else
                    visit (file, shown, path, jobs);
            }
            else if (name.startsWithChar ('.'))
            {
                // Among them the hidden temporary files of a render cut short.
                leaveAlone ("a hidden file");
            }
            else if (! BatchPlan::hasAudioExtension (name))
            {
                // A non-audio entry is still kept as a job, with a reason, so it is reported
                // rather than silently dropped.
                leaveAlone ("not named as an audio file (.wav, .aif, .aiff, .aifc, .flac or .ogg)");
            }
            else
            {
                Job job;
                job.input = file;
                job.inputName = shown;
                // For example, "x/take.aiff" with format "flac" becomes "x/take.flac" inside the
                // output folder.
                const auto outputPath = relative.isEmpty() ? BatchPlan::outputFileName (name, format)
                                                           : relative + "/" + BatchPlan::outputFileName (name, format);
                job.output = outputFolder.getChildFile (outputPath);
                job.outputName = below (outputName, outputPath);
                job.inputBytes = (juce::int64) entry.file_size (ignored);
                jobs.push_back (job);
            }
        }
    }

    bool isOutputFolder (const juce::File& file, const fs::directory_entry& entry) const
    {
        std::error_code ignored;
        // Matches the output folder by path or, when it exists as a folder, as the same folder
        // reached under another name.
        return file == outputFolder
               || (outputFolder.isDirectory()
                   && fs::equivalent (entry.path(), outputFolder.getFullPathName().toStdString(), ignored));
    }

    const bool recursive;
    const juce::String format;
    const juce::File outputFolder;
    const juce::String outputName;
};

juce::String nothingToRender (const RenderOptions& options, bool sawSubFolders)
{
    // The hint appears only when sub-folders were passed over because --recursive was not given.
    const auto hint = sawSubFolders && ! options.recursive ? juce::String (" of its own (add --recursive to walk its sub-folders)")
                                                           : juce::String();

    if (options.inputPaths.size() == 1)
        return "nothing to render: " + options.inputPaths[0] + " is a folder with no audio files" + hint;

    return "nothing to render: the folders given hold no audio files" + hint;
}
} // namespace

bool BatchPlan::rendersIntoFolder (const RenderOptions& options)
{
    // Folder output applies to several inputs or to one input folder; a single input file writes a
    // single file.
    return options.inputPaths.size() > 1 || (options.inputPaths.size() == 1 && fileFor (options.inputPaths[0]).isDirectory());
}

bool BatchPlan::hasAudioExtension (const juce::String& fileName)
{
    const auto extension = juce::File::createFileWithoutCheckingPath (fileName).getFileExtension().toLowerCase();

    return std::any_of (std::begin (audioExtensions), std::end (audioExtensions),
                        [&extension] (const char* known) { return extension == known; });
}

juce::String BatchPlan::outputFileName (const juce::String& inputFileName, const juce::String& format)
{
    const auto dot = inputFileName.lastIndexOfChar ('.');
    // The dot must not be the first character, so ".hidden" has no extension and keeps its whole
    // name as the stem.
    const auto stem = dot > 0 ? inputFileName.substring (0, dot) : inputFileName;
    const auto extension = dot > 0 ? inputFileName.substring (dot) : juce::String();

    // The format is given without its dot, which is added here.
    if (format.isNotEmpty())
        return stem + "." + format;

    // Formats the renderer reads but does not write: Vorbis into float WAV,
    // the audio of a video file or WebM into its publishing format.
    if (extension.equalsIgnoreCase (".ogg") || extension.equalsIgnoreCase (".oga"))
        return stem + ".wav";

    if (extension.equalsIgnoreCase (".mp4"))
        return stem + ".m4a";

    if (extension.equalsIgnoreCase (".webm"))
        return stem + ".opus";

    if (extension.equalsIgnoreCase (".aifc"))
        return stem + ".aiff";

    // Any other name is kept unchanged, extension included.
    return inputFileName;
}

std::optional<BatchPlan> BatchPlan::make (const RenderOptions& options, Refusal& refusal)
{
    BatchPlan plan;
    plan.outputFolder = fileFor (options.outputPath);
    const auto outputName = asFolderName (options.outputPath);

    FolderWalk walk (options, plan.outputFolder, outputName);
    bool walkedAFolder = false;

    for (const auto& path : options.inputPaths)
    {
        const auto input = fileFor (path);

        // Folders are walked in the order given, and their jobs are appended to the shared list.
        if (input.isDirectory())
        {
            walk.walk (input, asFolderName (path), plan.jobs);
            walkedAFolder = true;
            continue;
        }

        // A file named on the command line is read whatever its name says.
        Job job;
        job.input = input;
        job.inputName = path;
        // A named file goes straight into the output folder under its own file name. So two inputs
        // with the same name from different folders collide and are refused below.
        const auto name = outputFileName (input.getFileName(), options.outputFormat);
        job.output = plan.outputFolder.getChildFile (name);
        job.outputName = below (outputName, name);
        job.inputBytes = input.getSize();
        plan.jobs.push_back (job);
    }

    // Unreadable folders count as work, so they do not lead to the "nothing to render" message.
    const auto isWork = [] (const Job& job) { return job.kind != Job::Kind::notAudio; };

    // Only runs that walked a folder can be refused this way; files named directly always make
    // jobs.
    if (walkedAFolder && std::none_of (plan.jobs.begin(), plan.jobs.end(), isWork))
    {
        refusal = { nothingToRender (options, walk.sawSubFolders), 1 };
        return std::nullopt;
    }

    if (plan.outputFolder.existsAsFile())
    {
        refusal.message = "the output " + options.outputPath
                          + " is a file: with several inputs or an input folder, OUTPUT is a folder";
        return std::nullopt;
    }

    // "a.wav b.wav -o out.wav" is more likely a slip than a wish for a folder of that name.
    if (! plan.outputFolder.isDirectory() && hasAudioExtension (plan.outputFolder.getFileName()))
    {
        refusal.message = "with several inputs or an input folder OUTPUT is a folder, and " + options.outputPath
                          + " is named as an audio file: give exactly one input file to write one file, or name a folder";
        return std::nullopt;
    }

    // Two inputs written to one output: one would be lost.
    std::map<juce::String, const Job*> outputs;
    std::map<std::pair<dev_t, ino_t>, const Job*> inputs;

    for (const auto& job : plan.jobs)
    {
        if (job.kind != Job::Kind::render)
            continue;

        // Where file names ignore case, "A.wav" and "a.wav" are one file, so the keys are
        // lowercased.
        const auto key = juce::File::areFileNamesCaseSensitive() ? job.output.getFullPathName()
                                                                  : job.output.getFullPathName().toLowerCase();

        // The stored pointers into plan.jobs stay valid because the vector is not changed while
        // these maps are in use.
        if (const auto [existing, added] = outputs.emplace (key, &job); ! added)
        {
            refusal.message = existing->second->inputName + " and " + job.inputName + " would both be written to "
                              + job.outputName + ": render them into different folders";
            return std::nullopt;
        }

        // Inputs that stat cannot reach are left out of the map and never match an output.
        if (const auto identity = identityOf (job.input))
            inputs.emplace (*identity, &job);
    }

    // An output that is an input, whatever the names, links or hard links:
    // only a file that exists can be one.
    for (auto& job : plan.jobs)
    {
        if (job.kind != Job::Kind::render)
            continue;

        // Only an existing output has an identity. For example, rendering the folder "in" into
        // "in" itself maps "in/a.wav" onto its own input, and the run is refused.
        if (const auto identity = identityOf (job.output))
        {
            if (const auto input = inputs.find (*identity); input != inputs.end())
            {
                refusal.message = "writing " + job.outputName + " would overwrite the input " + input->second->inputName
                                  + ": choose another output folder";
                return std::nullopt;
            }
        }

        // The identity check comes first, so an output that is an input is refused even with
        // --overwrite. isSymbolicLink also catches a link whose target is missing.
        if (! options.overwrite && (job.output.exists() || job.output.isSymbolicLink()))
        {
            job.kind = Job::Kind::outputExists;
            job.reason = job.outputName + " exists (--overwrite replaces it)";
        }
    }

    return plan;
}

void BatchPlan::keepShare (ShardPlan::Share share)
{
    // Jobs that would write a file, whether to render or skipped because the output exists, are
    // the ones shared out.
    const auto hasOutput = [] (const Job& job) { return job.kind == Job::Kind::render || job.kind == Job::Kind::outputExists; };

    std::vector<ShardPlan::Input> inputs;

    for (const auto& job : jobs)
        if (hasOutput (job))
            inputs.push_back ({ job.inputName.toStdString(), job.inputBytes });

    // The inputs are listed in job order, and the loop below reads `assigned` in that same order,
    // so each assigned share goes to the job it was computed for.
    const auto assigned = ShardPlan::assign (inputs, share.count);

    Sharing made;
    made.share = share;
    made.inputCount = (int) inputs.size();
    made.fingerprint = ShardPlan::fingerprint (inputs);

    std::vector<Job> kept;
    size_t input = 0;

    for (auto& job : jobs)
    {
        // Jobs without an output start at share 1, so only share 1 keeps and reports them.
        Sharing::Entry entry { job.inputName, std::nullopt, 1 };

        if (hasOutput (job))
        {
            entry.bytes = job.inputBytes;
            entry.share = assigned[input++];
            // A negative size counts as zero in the total.
            made.inputBytes += juce::jmax ((juce::int64) 0, job.inputBytes);
        }

        made.entries.push_back (entry);

        if (entry.share == share.index)
            kept.push_back (std::move (job));
    }

    // `jobs` keeps only this share's jobs, in their original order, while `sharing` keeps an entry
    // for every job.
    jobs = std::move (kept);
    sharing = std::move (made);
}

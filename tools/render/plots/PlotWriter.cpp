#include "PlotWriter.h"

#include "BatchPlan.h"
#include "LoudnessPlot.h"
#include "PlotData.h"

#include <juce_graphics/juce_graphics.h>

#include <filesystem>
#include <system_error>

namespace
{
juce::File fileFor (const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}
} // namespace

juce::File PlotWriter::plotFileFor (const RenderOptions& options, const juce::String& outputPath)
{
    const auto output = fileFor (outputPath);
    const auto below = BatchPlan::rendersIntoFolder (options) ? output.getRelativePathFrom (fileFor (options.outputPath))
                                                              : output.getFileName();
    return fileFor (options.plotFolder).getChildFile (below + ".png");
}

juce::String PlotWriter::checkFolder (const RenderOptions& options)
{
    if (options.plotFolder.isEmpty())
        return {};

    const auto cannot = "cannot write plots into " + options.plotFolder + ": ";
    auto folder = fileFor (options.plotFolder);

    if (folder.existsAsFile())
        return cannot + "it is a file";

    // A folder to be made: the nearest one that exists must let it be made.
    while (! folder.exists())
    {
        const auto parent = folder.getParentDirectory();

        if (parent == folder)
            break;

        folder = parent;
    }

    if (! folder.isDirectory())
        return cannot + folder.getFullPathName() + " is a file, not a folder";

    if (! folder.hasWriteAccess())
        return cannot + folder.getFullPathName() + " is not writable";

    return {};
}

juce::String PlotWriter::write (const RenderOptions& options, const FileRecord& record)
{
    const auto target = plotFileFor (options, record.output);
    const auto name = target.getRelativePathFrom (juce::File::getCurrentWorkingDirectory());
    const auto cannot = "cannot write the plot " + name + ": ";

    // The picture never replaces audio: a file named like it is left alone.
    if (target == fileFor (record.input) || target == fileFor (record.output))
        return cannot + "it would replace " + (target == fileFor (record.input) ? record.input : record.output);

    if (target.isDirectory())
        return cannot + "a folder of that name is in the way";

    juce::String error;
    const auto data = PlotData::collect (record, options, LoudnessPlot::waveformColumns(), error);

    if (! data)
        return error;

    // Files of a batch may make the same sub-folder at once; one that exists is no error.
    std::error_code made;
    std::filesystem::create_directories (target.getParentDirectory().getFullPathName().toStdString(), made);

    if (made)
        return cannot + "its folder cannot be made (" + juce::String (made.message()).toLowerCase() + ")";

    const auto image = LoudnessPlot::draw (*data);
    juce::TemporaryFile temporary (target);

    {
        const auto stream = temporary.getFile().createOutputStream();

        if (stream == nullptr)
            return cannot + "it cannot be created";

        juce::PNGImageFormat png;
        const bool encoded = png.writeImageToStream (image, *stream);
        stream->flush();

        if (! encoded || stream->getStatus().failed())
        {
            const auto why = stream->getStatus().getErrorMessage().toLowerCase();
            return cannot + (why.isNotEmpty() ? why : juce::String ("the picture could not be encoded"));
        }
    }

    if (! temporary.overwriteTargetFileWithTemporary())
        return cannot + "it cannot be put in place";

    return {};
}

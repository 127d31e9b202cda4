// orvanta-render: runs audio files through the Orvanta voice processor.

#include "FileLoudness.h"
#include "FileRenderer.h"
#include "LoudnessTable.h"
#include "RenderOptions.h"

#include <cstdio>
#include <exception>
#include <new>
#include <unistd.h>

namespace
{
void printError (const juce::String& message)
{
    std::fprintf (stderr, "orvanta-render: %s\n", message.toRawUTF8());
}

// A one-line bar on stderr, redrawn in place.
class ProgressBar
{
public:
    void show (double fraction)
    {
        const int percent = juce::jlimit (0, 100, (int) (fraction * 100.0));

        if (percent == lastPercent)
            return;

        lastPercent = percent;
        constexpr int width = 40;
        const int filled = percent * width / 100;
        std::fprintf (stderr, "\r[%s%s] %3d%%",
                      juce::String::repeatedString ("#", filled).toRawUTF8(),
                      juce::String::repeatedString (" ", width - filled).toRawUTF8(),
                      percent);
        std::fflush (stderr);
    }

    void finish()
    {
        if (lastPercent >= 0)
            std::fprintf (stderr, "\n");
    }

private:
    int lastPercent = -1;
};

// Whatever fails, the user gets one line, not the runtime's two.
juce::String describe (const std::exception& e)
{
    if (dynamic_cast<const std::bad_alloc*> (&e) != nullptr)
        return "out of memory";

    return juce::String ("failed: ") + e.what();
}

// --analyze without an output: every input measured, one row each. A file that
// cannot be measured gets its line on stderr; the others still get their rows.
int measureOnly (const RenderOptions& options)
{
    LoudnessTable table;
    bool allMeasured = true;

    for (const auto& path : options.inputPaths)
    {
        const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (path);
        FileLoudness::Result result;

        try
        {
            result = FileLoudness::measure (file, path);
        }
        catch (const std::exception& e)
        {
            result.error = describe (e);
        }

        if (result.measurement)
        {
            table.addRow (path, *result.measurement);
        }
        else
        {
            printError (result.error);
            allMeasured = false;
        }
    }

    if (! table.isEmpty())
        std::fputs (table.toText().toRawUTF8(), stdout);

    return allMeasured ? 0 : 1;
}

int render (const RenderOptions& options)
{
    // Only draw a bar for a person watching; the renderer calls it only for a
    // file long enough to need one.
    ProgressBar bar;
    FileRenderer::ProgressCallback progress;

    if (isatty (fileno (stderr)) != 0)
        progress = [&bar] (double fraction) { bar.show (fraction); };

    FileRenderer::Result result;

    try
    {
        result = FileRenderer::render (options, progress);
    }
    catch (const std::exception& e)
    {
        result.error = describe (e);
    }

    bar.finish();

    if (! result.ok)
    {
        printError (result.error);
        return 1;
    }

    if (result.note.isNotEmpty())
        printError (result.note);

    if (result.inputLoudness && result.outputLoudness)
    {
        LoudnessTable table;
        table.addRow (options.inputPath, *result.inputLoudness);
        table.addRow (options.outputPath, *result.outputLoudness);
        std::fputs (table.toText().toRawUTF8(), stdout);
    }

    return 0;
}
} // namespace

int main (int argc, char* argv[])
{
    juce::StringArray arguments;

    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));

    juce::String error;
    const auto options = RenderOptions::parse (arguments, error);

    if (! options)
    {
        printError (error);
        return 2;
    }

    if (options->showHelp)
    {
        std::fputs (RenderOptions::usage().toRawUTF8(), stdout);
        return 0;
    }

    return options->analyze && options->outputPath.isEmpty() ? measureOnly (*options) : render (*options);
}

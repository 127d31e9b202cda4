// orvanta-render --plot as a user runs it: a PNG per rendered file that decodes
// at the documented size, the output unchanged by it, one plot per file of a
// batch at the output's path, refusals of a folder it cannot use, and a plot
// that cannot be written failing its file without touching the output.

#include "LoudnessPlot.h"
#include "RendererCliFixture.h"

namespace
{
juce::Image loadPng (const juce::File& file)
{
    juce::PNGImageFormat png;
    juce::FileInputStream stream (file);
    return stream.openedOk() && png.canUnderstand (stream) && stream.setPosition (0) ? png.decodeImage (stream)
                                                                                      : juce::Image();
}

/** Plots below `folder`, by their path in it. */
juce::StringArray plotsIn (const juce::File& folder)
{
    juce::StringArray paths;

    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFiles))
        paths.add (entry.getFile().getRelativePathFrom (folder));

    paths.sort (false);
    return paths;
}
} // namespace

class RendererPlot : public RendererCli
{
};

TEST_F (RendererPlot, PlotIsAPictureOfTheDocumentedSizeAndLeavesTheOutputAsItWas)
{
    writeInput ("in.wav", 2, 16);

    for (const char* target : { "", "--target podcast " })
    {
        const auto plain = run (juce::String ("$/in.wav ") + target + "-o $/plain.wav");
        ASSERT_EQ (plain.exitCode, 0) << plain.errorText;

        const auto plotted = run (juce::String ("$/in.wav ") + target + "-o $/plotted.wav --plot $/plots/new");
        ASSERT_EQ (plotted.exitCode, 0) << plotted.errorText;
        EXPECT_EQ (plotted.errorText, plain.errorText);

        // The output is the same file with or without its picture.
        EXPECT_EQ (bytesOf (folder.getChildFile ("plotted.wav")), bytesOf (folder.getChildFile ("plain.wav"))) << target;

        // The folder made; the output's name with .png; nothing else in it.
        EXPECT_EQ (plotsIn (folder.getChildFile ("plots")), juce::StringArray ("new/plotted.wav.png"));

        const auto image = loadPng (folder.getChildFile ("plots/new/plotted.wav.png"));
        ASSERT_TRUE (image.isValid()) << target;
        EXPECT_EQ (image.getWidth(), LoudnessPlot::width);
        EXPECT_EQ (image.getHeight(), LoudnessPlot::height);

        // The output's waveform is there in its colour.
        const auto area = LoudnessPlot::outputWaveformArea();
        int waveformPixels = 0;

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                waveformPixels += image.getPixelAt (x, y).getARGB() == LoudnessPlot::Theme::outputRms ? 1 : 0;

        EXPECT_GT (waveformPixels, area.getWidth() * 4) << target;

        folder.getChildFile ("plots").deleteRecursively();
    }
}

TEST_F (RendererPlot, BatchPlotsEachFileAtItsPathBelowThePlotFolder)
{
    ASSERT_TRUE (folder.getChildFile ("in/sub").createDirectory().wasOk());
    writeInput ("in/a.wav", 1, 16);
    writeInput ("in/sub/b.wav", 2, 16);
    writeInput ("c.wav", 2, 16);

    const auto result = run ("$/in $/c.wav --recursive --jobs 2 -o $/out --plot $/plots");
    ASSERT_EQ (result.exitCode, 0) << result.errorText;

    EXPECT_EQ (plotsIn (folder.getChildFile ("plots")), juce::StringArray ("a.wav.png", "c.wav.png", "sub/b.wav.png"));

    for (const auto& path : plotsIn (folder.getChildFile ("plots")))
        EXPECT_TRUE (loadPng (folder.getChildFile ("plots").getChildFile (path)).isValid()) << path;
}

TEST_F (RendererPlot, RefusesAPlotFolderItCannotUseWithOneLine)
{
    writeInput ("in.wav", 1, 16);
    ASSERT_TRUE (folder.getChildFile ("file").replaceWithText ("not a folder"));

    struct Case
    {
        const char* arguments;
        const char* saying;
    };

    for (const auto& c : { Case { "$/in.wav -o $/out.wav --plot $/file", "is a file" },
                           Case { "$/in.wav -o $/out.wav --plot $/file/plots", "is a file" },
                           Case { "$/in.wav -o $/out.wav --plot=", "empty" },
                           Case { "$/in.wav -o $/out.wav --plot", "needs a value" },
                           Case { "$/in.wav -o $/out.wav --plot $/p --plot $/q", "twice" },
                           Case { "$/in.wav --analyze --plot $/p", "applies to rendering" } })
    {
        const auto result = run (c.arguments);
        EXPECT_EQ (result.exitCode, 2) << c.arguments;
        EXPECT_TRUE (result.saidOneLine()) << c.arguments << ": " << result.errorText;
        EXPECT_NE (result.errorText.find (c.saying), std::string::npos) << c.arguments << ": " << result.errorText;
        EXPECT_TRUE (folderHoldsOnly ({ "in.wav", "file" })) << c.arguments;
    }
}

TEST_F (RendererPlot, PlotThatCannotBeWrittenFailsTheFileAndKeepsItsOutput)
{
    writeInput ("in.wav", 2, 16);

    // A folder where the picture should go: the picture never replaces it.
    ASSERT_TRUE (folder.getChildFile ("plots/out.wav.png").createDirectory().wasOk());

    const auto result = run ("$/in.wav -o $/out.wav --plot $/plots");
    EXPECT_EQ (result.exitCode, 1);
    EXPECT_TRUE (result.saidOneLine()) << result.errorText;
    EXPECT_NE (result.errorText.find ("cannot write the plot"), std::string::npos) << result.errorText;

    // The output is whole and as a run without --plot writes it.
    ASSERT_EQ (run ("$/in.wav -o $/plain.wav").exitCode, 0);
    EXPECT_EQ (bytesOf (folder.getChildFile ("out.wav")), bytesOf (folder.getChildFile ("plain.wav")));
    EXPECT_TRUE (folder.getChildFile ("plots/out.wav.png").isDirectory());
}

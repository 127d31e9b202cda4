#pragma once

#include "FileRecord.h"
#include "RenderOptions.h"

#include <juce_core/juce_core.h>

/** --plot FOLDER: one PNG picture per rendered file (LoudnessPlot), drawn from
    the finished input and output after the output has been written. */
class PlotWriter final
{
public:
    /** Where the picture of the file written to `outputPath` goes: the output's
        file name with ".png" added, below the plot folder; into an output
        folder, at the output's path below it. */
    static juce::File plotFileFor (const RenderOptions& options, const juce::String& outputPath);

    /** Empty when the plot folder can take pictures (it exists, or can be
        made), else one line saying why not. Creates nothing. */
    static juce::String checkFolder (const RenderOptions& options);

    /** Reads the record's input and output, draws them and writes the
        picture (through a temporary file, so a picture is whole or absent).
        Empty on success, else one line. Touches nothing but the picture. */
    static juce::String write (const RenderOptions& options, const FileRecord& record);
};

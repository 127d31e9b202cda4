#pragma once

#include "FileRecord.h"
#include "FileRenderer.h"
#include "RenderOptions.h"

#include <functional>

/** Renders one input file into one output file with the command line's
    settings, timed, and records what became of it. Never throws: whatever
    fails is the record's one-line error. Safe to run on several threads at
    once, one file each. */
class FileJob final
{
public:
    /** Called with the input's length in seconds once it has been opened. */
    using StartedCallback = std::function<void (double durationSeconds)>;

    static FileRecord run (const RenderOptions& options, const juce::String& inputPath, const juce::String& outputPath,
                           const FileRenderer::ProgressCallback& progress, const StartedCallback& started = {});

    /** One line for an exception that escaped rendering. */
    static juce::String describe (const std::exception& e);
};

#pragma once

#include "RenderOptions.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>

/** Runs one audio file through OrvantaAudioProcessor the way a host does: the
    mode set first, then prepareToPlay, then blocks of the chosen size. */
class FileRenderer
{
public:
    /** Called now and then with the fraction done (0 to 1), for inputs longer
        than a few seconds. */
    using ProgressCallback = std::function<void (double fractionDone)>;

    struct Result
    {
        bool ok = false;
        juce::String error; // one line, set when ok is false
    };

    /** Renders options.inputPath into options.outputPath through a temporary file,
        renamed into place only when everything was written. */
    static Result render (const RenderOptions& options, const ProgressCallback& progress);
};

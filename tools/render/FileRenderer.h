#pragma once

#include "RenderOptions.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>

/** Runs one audio file through OrvantaAudioProcessor the way a host does: the
    mode set first, then prepareToPlay, then blocks of the chosen size. */
class FileRenderer
{
public:
    /** Called now and then with the fraction done (0 to 1). */
    using ProgressCallback = std::function<void (double fractionDone)>;

    struct Result
    {
        bool ok = false;
        juce::String error;    // one line, set when ok is false
        double seconds = 0.0;  // length of the rendered audio
    };

    /** Renders options.inputPath into options.outputPath through a temporary file,
        renamed into place only when everything was written. */
    static Result render (const RenderOptions& options, const ProgressCallback& progress);

    /** True for an input that is long enough to deserve a progress bar. */
    static bool wantsProgress (double seconds) { return seconds > 5.0; }
};

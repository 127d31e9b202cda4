#pragma once

#include "AudioInput.h"
#include "LoudnessMeter.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <optional>

/** Measures the loudness of audio files exactly as the renderer reads them. */
class FileLoudness final
{
public:
    struct Result
    {
        std::optional<LoudnessMeter::Measurement> measurement; // set on success
        juce::String error; // one line, set on failure
    };

    /** Opens and measures a whole file; `name` (as the user gave it) appears
        only in messages. */
    static Result measure (const juce::File& file, const juce::String& name);

    /** Reads every sample of a freshly opened `input` into `meter`, then runs the
        input's end-of-file checks. On failure returns false; input.getError()
        says why. */
    static bool measure (AudioInput& input, LoudnessMeter& meter);
};

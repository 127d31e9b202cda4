#pragma once

#include "LoudnessMeter.h"

#include <juce_core/juce_core.h>

#include <optional>

/** What became of one input file: the line the user sees when it is done, the
    summary, and its record in the JSON report all come from this. */
struct FileRecord
{
    enum class Status
    {
        rendered,
        failed,
        skipped
    };

    juce::String input;  // as named on the command line (below a folder: the folder, then the path in it)
    juce::String output; // as the input's is named; empty when nothing would be written
    Status status = Status::failed;
    juce::String error; // one line: why it failed or was skipped
    juce::String note;  // one line for a rendered file whose loudness target was not met, or empty

    // Known once the input has been opened and found processable.
    std::optional<double> durationSeconds, sampleRate;
    std::optional<int> numChannels;
    juce::String inputCodec; // "PCM", "FLAC", "MP3", ...

    // Known once the output format has been chosen.
    juce::String outputCodec;
    std::optional<int> bitrateKbps, outputSampleRate; // lossy outputs
    std::optional<int> encodings; // lossy outputs with a target

    // Measured with --analyze or --report.
    std::optional<LoudnessMeter::Measurement> loudnessBefore, loudnessAfter;

    // With a loudness target.
    std::optional<double> gainDb, limiterReductionDb;

    double seconds = 0.0; // wall time taken

    static const char* statusName (Status status) noexcept
    {
        return status == Status::rendered ? "rendered" : status == Status::failed ? "failed" : "skipped";
    }
};

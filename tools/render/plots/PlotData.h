#pragma once

#include "FileRecord.h"
#include "RenderOptions.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

/** What the picture of one rendered file shows: the input's and the output's
    waveforms and short-term loudness over time, and the file's figures.

    Collected by reading the finished files again, a block at a time, into a
    fixed number of values (one per pixel column, at most
    mostLoudnessPoints loudness points), so memory does not depend on the
    files' length. */
struct PlotData
{
    /** The peaks and level of the audio, one entry per column of equal time.
        A column holds every channel's samples. */
    struct Waveform
    {
        std::vector<float> lowest, highest; // sample values, -1 to 1 being full scale
        std::vector<float> rms;             // root mean square, 0 to 1
    };

    /** Short-term loudness (3 s) at equal steps: point i is the loudness of
        the 3 s that end at (i + 1) * secondsPerPoint. -inf for silence. */
    struct LoudnessCurve
    {
        double secondsPerPoint = 0.1;
        std::vector<float> lufs; // empty when the meter cannot measure this format
    };

    struct Signal
    {
        Waveform waveform;
        LoudnessCurve loudness;
    };

    /** Points of a loudness curve, at most. Past 6 min 49 s at one point per
        100 ms, each point stands for the mean energy of several. */
    static constexpr int mostLoudnessPoints = 4096;

    juce::String fileName; // the output's
    juce::String modeName;
    juce::String encoding; // a lossy output's codec and bit rate, "MP3 128 kbit/s"; empty for the others
    double durationSeconds = 0.0, sampleRate = 0.0;
    int numChannels = 0;

    Signal before, after;

    // The file's figures, where it has them (from its FileRecord).
    std::optional<double> targetLufs, ceilingDbtp;
    std::optional<double> loudnessBefore, loudnessAfter, truePeakAfter;
    std::optional<double> rangeAfter, samplePeakAfter, maxMomentaryAfter, maxShortTermAfter; // NaN or -inf where not measurable
    std::optional<double> gainDb, limiterReductionDb;

    /** The figures of a rendered file, without any audio read. */
    static PlotData describe (const FileRecord& record, const RenderOptions& options);

    /** Reads one audio file as the renderer reads it into `numColumns` waveform
        columns and its loudness curve. On failure returns nothing and sets
        `error` to one line that follows "cannot read FILE: ". */
    static std::optional<Signal> read (const juce::File& file, int numColumns, juce::String& error);

    /** describe() plus both files read: the record's input and output, named
        relative to the working folder. On failure returns nothing and sets
        `error` to one line. */
    static std::optional<PlotData> collect (const FileRecord& record, const RenderOptions& options, int numColumns,
                                            juce::String& error);
};

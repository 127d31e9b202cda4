#pragma once

#include "RenderOptions.h"
#include "ShardPlan.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

/** What a command line with an output folder asks for: each input file, and the
    audio files in each input folder (in its sub-folders too with --recursive),
    each with the path it is written to below the output folder. Worked out
    before anything is rendered, so a request that cannot be carried out as a
    whole (two inputs written to one output, an output that would overwrite an
    input) is refused as a whole. */
struct BatchPlan
{
    struct Job
    {
        enum class Kind
        {
            render,
            notAudio,     // seen while walking a folder and left alone, with a note
            outputExists, // skipped: its output exists and --overwrite was not given
            unreadable    // a folder that could not be walked
        };

        Kind kind = Kind::render;
        juce::File input, output;
        juce::String inputName, outputName; // as shown to the user: the paths as given, then the path below them
        juce::String reason;                // for everything but render: one line
        juce::int64 inputBytes = 0;
    };

    std::vector<Job> jobs; // inputs in the order given; a folder's files sorted by their path in it
    juce::File outputFolder;

    /** With --shard: the plan every task makes of the whole run, and this task's share of it. */
    struct Sharing
    {
        struct Entry
        {
            juce::String inputName;
            std::optional<juce::int64> bytes; // none for an entry only noted (not audio, unreadable)
            int share = 1;
        };

        ShardPlan::Share share;
        std::vector<Entry> entries; // every entry of the whole plan, in its order
        int inputCount = 0;         // of them, the inputs with an output (rendered or skipped)
        juce::int64 inputBytes = 0;
        juce::String fingerprint;   // of those inputs' names and sizes
    };

    std::optional<Sharing> sharing;

    /** Keeps only the jobs of `share`: the inputs with an output as ShardPlan
        hands them out (whether their output exists or not, so a rerun makes
        the same plan), and the notes (files left alone, folders unreadable)
        in share 1 only, so that the merged reports hold each once. */
    void keepShare (ShardPlan::Share share);

    /** A refusal: one line, and the exit code (2 for a request that is wrong as
        given, 1 when there is nothing to render). */
    struct Refusal
    {
        juce::String message;
        int exitCode = 2;
    };

    /** Several inputs, or one that is a folder, render into an output folder. */
    static bool rendersIntoFolder (const RenderOptions& options);

    /** On a refusal returns nothing and fills `refusal`. Creates nothing. */
    static std::optional<BatchPlan> make (const RenderOptions& options, Refusal& refusal);

    /** Whether a walk takes a file of this name: .wav, .aif, .aiff, .aifc, .flac
        or .ogg, in any case. What is inside decides whether it is read. */
    static bool hasAudioExtension (const juce::String& fileName);

    /** The name an input file is written under: with `format` ("wav", "flac",
        "aiff") its extension, else the input's own, except that Ogg Vorbis
        (never written: lossy) becomes .wav and .aifc becomes .aiff (the
        framework writes plain AIFF). */
    static juce::String outputFileName (const juce::String& inputFileName, const juce::String& format);
};

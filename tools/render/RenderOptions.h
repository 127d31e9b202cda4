#pragma once

#include "LoudnessTarget.h"

#include <juce_core/juce_core.h>

#include <optional>

/** The renderer's command line, parsed. */
struct RenderOptions
{
    /** A block of a million samples is some 20 s at 48 kHz: far more than any host
        uses, and a bound on the memory a typo can ask for. */
    static constexpr int largestBlockSize = 1 << 20;

    juce::String inputPath;  // the file to render: the first of inputPaths
    juce::StringArray inputPaths; // more than one only to measure without rendering
    juce::String outputPath;  // empty only to measure without rendering
    float modeValue = 2.0f / 9.0f; // "Medium"
    int blockSize = 512;
    bool analyze = false; // measure loudness and peaks, and print them as a table
    std::optional<LoudnessTarget> target; // bring the output to this loudness
    bool dither = true; // TPDF dither into integer outputs whose level a target changed
    bool showHelp = false;

    /** Parses argv; on failure returns nothing and sets `error` to a one-line message. */
    static std::optional<RenderOptions> parse (const juce::StringArray& arguments, juce::String& error);

    /** A mode name ("bypass", "Gentle", "Medium", "Powerful", any case) or the
        Mode parameter's normalised value as a plain decimal from 0 to 1/3 (a value
        between two positions runs the nearest one, as the knob does). On failure
        returns nothing and sets `error` to a one-line message. */
    static std::optional<float> parseMode (const juce::String& text, juce::String& error);

    static juce::String usage();
};

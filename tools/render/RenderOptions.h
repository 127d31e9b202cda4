#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/** The renderer's command line, parsed. */
struct RenderOptions
{
    juce::String inputPath;
    juce::String outputPath;
    float modeValue = 2.0f / 9.0f; // "Medium"
    int blockSize = 512;
    bool showHelp = false;

    /** Parses argv; on failure returns nothing and sets `error` to a one-line message. */
    static std::optional<RenderOptions> parse (const juce::StringArray& arguments, juce::String& error);

    /** A mode name ("bypass", "Gentle", "Medium", "Powerful", any case) or a
        normalised value from 0 to 1; nothing for anything else. */
    static std::optional<float> parseMode (const juce::String& text);

    static juce::String usage();
};

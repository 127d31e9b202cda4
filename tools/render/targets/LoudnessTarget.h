#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/** The loudness a rendered file is brought to, and the true-peak ceiling its
    peaks are held under: given in figures (--loudness, --true-peak) or as a
    preset (--target). */
struct LoudnessTarget
{
    /** Targets from here to there, in LUFS. Above 0 LUFS a file would need
        more gain than the ceiling leaves room for; below -60 LUFS most of it
        would fall under the meter's -70 LUFS gate. */
    static constexpr double lowestLufs = -60.0;
    static constexpr double highestLufs = 0.0;

    /** Ceilings from here to there, in dBTP (none above full scale). */
    static constexpr double lowestCeilingDbtp = -20.0;
    static constexpr double highestCeilingDbtp = 0.0;
    static constexpr double defaultCeilingDbtp = -1.0;

    double stereoLufs = -16.0;
    double monoLufs = -16.0;
    double ceilingDbtp = defaultCeilingDbtp;

    /** The loudness for a file of this many channels: BS.1770 counts a mono
        file as one channel, so presets ask 3 dB less of it. */
    double lufsFor (int numChannels) const noexcept { return numChannels == 1 ? monoLufs : stereoLufs; }

    /** "podcast" (-16 LUFS stereo, -19 LUFS mono) or "broadcast" (-23 LUFS),
        both -1 dBTP, any case. On failure returns nothing and sets `error`. */
    static std::optional<LoudnessTarget> preset (const juce::String& name, juce::String& error);

    /** A loudness in LUFS, the same for mono and stereo. */
    static std::optional<LoudnessTarget> fromLufs (const juce::String& text, juce::String& error);

    /** A ceiling in dBTP. */
    static std::optional<double> parseCeiling (const juce::String& text, juce::String& error);
};

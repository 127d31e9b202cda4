#pragma once

#include <ostream>

/** A named position of Mode, as a host stores it (normalised). */
struct NamedMode
{
    const char* name;
    float value;
    /** False for bypass, which returns its input; every other mode runs the chain. */
    bool runsChain;

    friend std::ostream& operator<< (std::ostream& stream, const NamedMode& mode) { return stream << mode.name; }
};

inline constexpr NamedMode bypass { "bypass", 0.0f / 9.0f, false };
inline constexpr NamedMode gentle { "Gentle", 1.0f / 9.0f, true };
inline constexpr NamedMode medium { "Medium", 2.0f / 9.0f, true };
inline constexpr NamedMode powerful { "Powerful", 3.0f / 9.0f, true };

inline constexpr NamedMode namedModes[] = { bypass, gentle, medium, powerful };

/** The rates hosts run at, from the lowest in common use to the highest. */
inline constexpr double sampleRates[] = { 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 };

/** Host block lengths: none at all, the smallest, an odd one, the common ones and a
    huge one (2^20) that a host announces as its largest before it sends it. */
inline constexpr int blockSizes[] = { 0, 1, 7, 64, 512, 4096, 1048576 };

/** The saturator's peak: no output of the chain is larger in magnitude. */
inline constexpr float outputCeiling = 0.9885f;

/** The host block length against which every other is compared. */
inline constexpr int referenceBlockSize = 512;

/** The rate of the tests that need only one. */
inline constexpr double referenceSampleRate = 48000.0;

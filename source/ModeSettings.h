#pragma once

/** What each mode sets in the voice chain. Every number is a 32-bit float written
    as the shortest decimal that gives it. */
namespace orvanta
{
/** A peaking filter: angular frequency (rad/s), bandwidth factor m
    (BW in octaves = 2m / ln 2) and gain factor G (dB = 40 log10 G). */
struct PeakSettings
{
    float omega, bandwidth, gain;
};

struct HighPassSettings
{
    double frequency;
    float q;
};

/** A level stage's settings; the expander does not use `release`. The rates are
    per-sample constants, so the stages' timing scales with the sample rate. */
struct LevelSettings
{
    float threshold, rate, release, weight, offset, makeup;
};

struct ModeSettings
{
    PeakSettings highPeak;
    PeakSettings lowPeak;
    HighPassSettings highPass;
    LevelSettings leveler;
    LevelSettings expander;
};

// clang-format off
/** With G = 1 the peaking filters pass everything: "bypass" and every index
    without a name run this set (bypass then skips the chain altogether). */
inline constexpr ModeSettings neutralSettings {
    { 62831.86f, 0.6931472f, 1.0f },                                     // 10 kHz, 2 oct, 0 dB
    { 753.9823f, 0.6931472f, 1.0f },                                     // 120 Hz, 2 oct, 0 dB
    { 20.0, 1.0f },
    { 1.0f, 4.1327885e-07f, 1.2697093e-07f, 0.5f, 0.5f, 1.0f },
    { 1e-06f, 0.00012332f, 0.0f, 0.70710677f, 0.29289323f, 1.0f },
};

inline constexpr ModeSettings gentleSettings {
    { 81681.414f, 0.6931472f, 1.4962356f },                              // 13 kHz, 2 oct, +7 dB
    { 942.4779f, 0.79711926f, 1.0592537f },                              // 150 Hz, 2.3 oct, +1 dB
    { 150.0, 0.707f },
    { 0.015f, 0.00013360231f, 5.4113156e-07f, 1.0f, 0.0f, 25.0f },
    { 0.000100000005f, 8.565843e-06f, 0.0f, 0.8660254f, 0.13397461f, 1.0f },
};

inline constexpr ModeSettings mediumSettings {
    { 94247.79f, 0.62383246f, 1.9952624f },                              // 15 kHz, 1.8 oct, +12 dB
    { 753.9823f, 0.79711926f, 1.0901845f },                              // 120 Hz, 2.3 oct, +1.5 dB
    { 135.0, 0.85f },
    { 0.015f, 0.00020838086f, 1.5935555e-05f, 1.0f, 0.0f, 12.0f },
    { 0.00020000001f, 8.565843e-06f, 0.0f, 0.94868326f, 0.051316738f, 1.0f },
};

inline constexpr ModeSettings powerfulSettings {
    { 94247.79f, 0.62383246f, 1.9952624f },                              // 15 kHz, 1.8 oct, +12 dB
    { 753.9823f, 0.79711926f, 1.1885022f },                              // 120 Hz, 2.3 oct, +3 dB
    { 125.0, 1.0f },
    { 0.015f, 0.00032501374f, 6.791503e-05f, 1.0f, 0.0f, 9.0f },
    { 0.00025f, 8.565843e-06f, 0.0f, 1.0f, 0.0f, 1.0f },
};
// clang-format on

/** Index 1 "Gentle", 2 "Medium", 3 "Powerful"; every other index the neutral set. */
inline constexpr const ModeSettings& settingsForModeIndex (int modeIndex) noexcept
{
    switch (modeIndex)
    {
        case 1: return gentleSettings;
        case 2: return mediumSettings;
        case 3: return powerfulSettings;
        default: return neutralSettings;
    }
}
} // namespace orvanta

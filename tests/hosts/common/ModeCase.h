#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

/** One run of the plug-in in a host: the Mode value the host sends before the first
    sample (none: the host leaves the plug-in at its default), the renderer mode whose
    output it must reproduce, and the host's block length. */
struct ModeCase
{
    std::string label;
    std::optional<float> modeValue;
    std::string referenceMode;
    int blockSize;

    friend std::ostream& operator<< (std::ostream& stream, const ModeCase& c) { return stream << c.label; }
};

/** The knob's positions, as the renderer computes them from a mode name. */
inline constexpr float bypassValue = 0.0f / 9.0f;
inline constexpr float gentleValue = 1.0f / 9.0f;
inline constexpr float mediumValue = 2.0f / 9.0f;
inline constexpr float powerfulValue = 3.0f / 9.0f;

/** Every named mode at the renderer's block length, the default left alone, and an
    odd block length that no buffer size divides evenly. */
inline const ModeCase modeCases[] = {
    { "bypass", bypassValue, "bypass", 512 },
    { "Gentle", gentleValue, "Gentle", 512 },
    { "Medium", mediumValue, "Medium", 512 },
    { "Powerful", powerfulValue, "Powerful", 512 },
    { "DefaultIsMedium", std::nullopt, "Medium", 512 },
    { "PowerfulInBlocksOf173", powerfulValue, "Powerful", 173 },
};

/** The case's label as the test's name. */
inline std::string modeCaseName (const ::testing::TestParamInfo<ModeCase>& caseInfo)
{
    return caseInfo.param.label;
}

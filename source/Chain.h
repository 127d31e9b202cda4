#pragma once

#include "HighPassFilter.h"
#include "ModeSettings.h"
#include "VoiceChain.h"
#include "quorvel/StereoSample.h"

#include <cmath>

namespace orvanta
{
/** Host sample rates the chain takes; any other rate (0, NaN, absurd values)
    leaves the coefficients at the last usable one. */
inline bool isUsableSampleRate (double rate) noexcept
{
    return rate > 999.0 && rate < 10000000001.0;
}

/** The voice chain over sample pairs: its records, its settings for a mode and a
    processing rate, and one pair's trip through it. Plain C++, so the plug-in and
    the WebAssembly build run the same code.

    recalculate() writes settings and coefficients only: gains, histories and
    filter states carry on from pair to pair, whatever the mode was before. */
class Chain final
{
public:
    /** Choice index 0: the chain is skipped and every pair passes unchanged. */
    static constexpr int bypassModeIndex = 0;

    /** Index 1 "Gentle", 2 "Medium", 3 "Powerful"; 4 to 9 run the neutral set. */
    void recalculate (double processingRate, int newModeIndex) noexcept;

    /** One pair through the chain with the settings of the last recalculate().
        Inline: it runs for every pair, inside the frame's sample loop. */
    inline quorvel::StereoSample process (quorvel::StereoSample in) noexcept;

    int getModeIndex() const noexcept { return modeIndex; }
    const GainRider& getExpander() const noexcept { return expander; }
    const GainRider& getLeveler() const noexcept { return leveler; }
    const StereoBiquad& getHighPeak() const noexcept { return highPeak; }
    const StereoBiquad& getLowPeak() const noexcept { return lowPeak; }
    const HighPassCoefficients& getHighPassCoefficients() const noexcept { return highPassCoefficients; }

private:
    static constexpr GainRider initialGainRider { 1.0f, 1.0f, 0.5f, 0.5f, 1.0f, 0.75f, 0.5f, 1.0f };

    // Medium until the first recalculation, as the Mode parameter's default.
    int modeIndex = 2;
    StereoBiquad highPeak {};
    StereoBiquad lowPeak {};
    GainRider leveler = initialGainRider;
    GainRider expander = initialGainRider;
    HighPassFilter highPassLeft;
    HighPassFilter highPassRight;

    // Written by recalculate() beside the records, so the per-sample path does no
    // division by a0 and tests can see what the high-pass filters were given.
    NormalisedBiquad highPeakGains {};
    NormalisedBiquad lowPeakGains {};
    HighPassCoefficients highPassCoefficients {};
};

inline quorvel::StereoSample Chain::process (quorvel::StereoSample in) noexcept
{
    if (modeIndex == bypassModeIndex)
        return in;

    // A NaN sample would stay in the high-pass state for good and silence the
    // chain until the plug-in is reloaded: the chain treats it as silence.
    const float inLeft = std::isnan (in.left) ? 0.0f : in.left;
    const float inRight = std::isnan (in.right) ? 0.0f : in.right;

    const float yL = highPassLeft.processSample (inLeft);
    const float yR = highPassRight.processSample (inRight);

    const float zL = expand (expander, yL, expander.gainLeft);
    const float zR = expand (expander, yR, expander.gainRight);

    // Sum times 1.5, difference times 0.75: narrower and louder.
    const float sum = zL + zR;
    const float difference = zL - zR;
    const float uL = 0.75f * (sum + 0.5f * difference);
    const float uR = 0.75f * (sum - 0.5f * difference);

    auto& hp = highPeak;
    auto& lp = lowPeak;
    const float vL = runBiquad (highPeakGains, uL, hp.leftIn, hp.leftX1, hp.leftX2, hp.leftY1, hp.leftY2);
    const float vR = runBiquad (highPeakGains, uR, hp.rightIn, hp.rightX1, hp.rightX2, hp.rightY1, hp.rightY2);
    const float wL = runBiquad (lowPeakGains, uL, lp.leftIn, lp.leftX1, lp.leftX2, lp.leftY1, lp.leftY2);
    const float wR = runBiquad (lowPeakGains, uR, lp.rightIn, lp.rightX1, lp.rightX2, lp.rightY1, lp.rightY2);

    const float pL = combinePeaks (uL, vL, wL);
    const float pR = combinePeaks (uR, vR, wR);

    const float qL = level (leveler, pL, leveler.gainLeft);
    const float qR = level (leveler, pR, leveler.gainRight);

    return { saturate (qL), saturate (qR) };
}
} // namespace orvanta

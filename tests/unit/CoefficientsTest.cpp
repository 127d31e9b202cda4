// What a recalculation writes: the peaking filters' alpha limit, the high-pass
// coefficients, the sample-rate fallback and the neutral set.

#include "ModeSettings.h"
#include "ProcessingHelpers.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace testing_helpers;

namespace
{
// Recalculates for the given host rate and mode, as the first pair of a block does.
void recalculate (OrvantaAudioProcessor& processor, double hostRate, float modeValue)
{
    // Sets the rate, then the mode, then calls the hook directly, without processing a block.
    processor.setRateAndBufferSizeDetails (hostRate, 512);
    processor.getModeParameter().setValueNotifyingHost (modeValue);
    processor.PreCalculate();
}

float highPeakAlpha (const OrvantaAudioProcessor& processor, float gain)
{
    // Since b0 = 1 + alpha × G, alpha is recovered as (b0 − 1) / G.
    return (processor.getHighPeak().b0 - 1.0f) / gain;
}
} // namespace

TEST (Coefficients, HighPeakAlphaIsLimitedWhereTheRateIsLow)
{
    struct Case
    {
        double rate;
        float modeValue;
        bool limited;
    };

    // At 44100 Hz all three modes hit the 1.5 limit and at 96000 Hz none do; at 48000 Hz only
    // gentle stays below it.
    const Case cases[] = {
        { 44100.0, gentleValue, true },   { 44100.0, mediumValue, true },  { 44100.0, powerfulValue, true },
        { 48000.0, gentleValue, false },  { 48000.0, mediumValue, true },  { 48000.0, powerfulValue, true },
        { 96000.0, gentleValue, false },  { 96000.0, mediumValue, false }, { 96000.0, powerfulValue, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz, mode " << c.modeValue);
        OrvantaAudioProcessor processor;
        recalculate (processor, c.rate, c.modeValue);

        // G comes from the mode's own settings, so the check holds whatever the table values are.
        const auto& settings = orvanta::settingsForModeIndex (processor.getModeIndex());
        const auto& peak = processor.getHighPeak();
        const float gain = settings.highPeak.gain;

        // alpha = 1.5 exactly when limited: b0 = 1 + 1.5 G and a0 = 1 + 1.5 / G.
        if (c.limited)
        {
            EXPECT_EQ (peak.b0, 1.0f + 1.5f * gain);
            EXPECT_EQ (peak.a0, 1.0f + 1.5f / gain);
        }
        else
        {
            // Unlimited alpha must stay clearly below the limit, not just under it by rounding.
            EXPECT_LT (highPeakAlpha (processor, gain), 1.499f);
        }

        // b1 and a1 are both −2 cos w.
        EXPECT_EQ (peak.b1, peak.a1);
    }
}

TEST (Coefficients, HighPassFollowsTheModesCornerAndQ)
{
    struct Case
    {
        float modeValue;
        double frequency;
        double q;
    };

    // Bypass and the unnamed 0.5 share the 20 Hz, Q 1 row. Q is cast from float, as the table
    // stores it.
    const Case cases[] = {
        { bypassValue, 20.0, 1.0 },
        { gentleValue, 150.0, (double) 0.707f },
        { mediumValue, 135.0, (double) 0.85f },
        { powerfulValue, 125.0, 1.0 },
        { 0.5f, 20.0, 1.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.modeValue);
        OrvantaAudioProcessor processor;
        recalculate (processor, 48000.0, c.modeValue);

        // The second-order high-pass written out in double precision.
        const double n = std::tan (3.141592653589793 * c.frequency / 48000.0);
        // c1 is 1 / a0 with a0 = 1 + n/Q + n². The expected array holds b0, b1, b2, a1 and a2,
        // each already divided by a0.
        const double c1 = 1.0 / (1.0 + n / c.q + n * n);
        const double expected[] = { c1, -2.0 * c1, c1, 2.0 * c1 * (n * n - 1.0), c1 * (1.0 - n / c.q + n * n) };
        const auto& actual = processor.getHighPassCoefficients().coefficients;

        // A relative tolerance, plus a 1e-9 floor for coefficients close to zero.
        for (int i = 0; i < 5; ++i)
            EXPECT_NEAR (actual[i], expected[i], 1e-6 * std::abs (expected[i]) + 1e-9) << "coefficient " << i;
    }
}

TEST (Coefficients, InvalidHostRatesFallBackToTheLastValidOne)
{
    OrvantaAudioProcessor processor;

    // With no valid rate seen yet, a zero host rate falls back to the starting 96000.
    recalculate (processor, 0.0, mediumValue);
    EXPECT_EQ (processor.getLastSampleRate(), 96000.0); // the starting rate

    const auto at96k = processor.getHighPeak();

    recalculate (processor, 44100.0, mediumValue);
    EXPECT_EQ (processor.getLastSampleRate(), 44100.0);
    const auto at44k = processor.getHighPeak();
    // b1 depends on the rate, so a change here shows the 44100 Hz recalculation took effect.
    EXPECT_NE (at44k.b1, at96k.b1);

    // Too low, negative, huge and NaN rates are all rejected; the rate and the coefficients keep
    // their 44100 Hz values.
    for (double invalid : { 0.0, 999.0, -48000.0, 1.0e11, std::nan ("") })
    {
        SCOPED_TRACE (invalid);
        recalculate (processor, invalid, mediumValue);
        EXPECT_EQ (processor.getLastSampleRate(), 44100.0);
        EXPECT_EQ (processor.getHighPeak().b1, at44k.b1);
        EXPECT_EQ (processor.getHighPeak().a2, at44k.a2);
    }
}

TEST (Coefficients, UnnamedIndexRunsTheNeutralSet)
{
    OrvantaAudioProcessor processor;
    recalculate (processor, 48000.0, 0.5f);

    EXPECT_EQ (processor.getModeIndex(), 5);

    // Gain factor 1: numerator and denominator coincide, the filter passes all.
    for (const auto* peak : { &processor.getHighPeak(), &processor.getLowPeak() })
    {
        EXPECT_EQ (peak->b0, peak->a0);
        EXPECT_EQ (peak->b2, peak->a2);
    }

    // Both thresholds are the neutral row's values.
    EXPECT_EQ (processor.getLeveler().threshold, 1.0f);
    EXPECT_EQ (processor.getExpander().threshold, 1e-06f);
    EXPECT_EQ (processor.getExpander().release, 1.0f); // the expander's release is never written
}

TEST (Coefficients, ModeSwitchChangesSettingsButKeepsEveryState)
{
    OrvantaAudioProcessor processor;
    prepare (processor, powerfulValue);
    auto signal = makeSpeechLikeSignal (24000);
    // 24000 pairs move the gains and histories well away from their starting values.
    processInBlocks (processor, signal, 512);

    const auto expanderBefore = processor.getExpander();
    const auto levelerBefore = processor.getLeveler();
    const auto highPeakBefore = processor.getHighPeak();

    processor.getModeParameter().setValueNotifyingHost (gentleValue);
    processor.PreCalculate();

    EXPECT_EQ (processor.getModeIndex(), 1);
    // Gentle's leveler makeup is 25.
    EXPECT_EQ (processor.getLeveler().makeup, 25.0f);
    EXPECT_EQ (processor.getExpander().gainLeft, expanderBefore.gainLeft);
    EXPECT_EQ (processor.getExpander().gainRight, expanderBefore.gainRight);
    EXPECT_EQ (processor.getLeveler().gainLeft, levelerBefore.gainLeft);
    EXPECT_EQ (processor.getLeveler().gainRight, levelerBefore.gainRight);

    const auto& highPeak = processor.getHighPeak();
    EXPECT_EQ (highPeak.leftX1, highPeakBefore.leftX1);
    EXPECT_EQ (highPeak.leftY2, highPeakBefore.leftY2);
    EXPECT_EQ (highPeak.rightY1, highPeakBefore.rightY1);
    // The coefficients changed while every history value above stayed put.
    EXPECT_NE (highPeak.b0, highPeakBefore.b0);
}

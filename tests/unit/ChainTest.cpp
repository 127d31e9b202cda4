// The voice chain as a listener hears it: bypass, silence, loud input, mono
// material, unnamed indices, NaN input, and a straight second reading of the
// chain that the optimised one must match bit for bit.

#include "ProcessingHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace testing_helpers;

namespace
{
// The four named modes in one list, for the tests that walk every one of them.
const float allModes[] = { bypassValue, gentleValue, mediumValue, powerfulValue };

// The chain written out directly from its description, sharing no code with the
// product: coefficients divided by a0 on every sample, all tables inline.
class ReferenceChain
{
public:
    // Picks a settings row from the mode value. The index is round(9 × value), and only indices 1
    // to 3 pick their own row. Every other index, including 0, takes row 0. For 0.5, 9 × 0.5 = 4.5
    // rounds to 5, so index 5 runs row 0. The expander and leveler gains and the filter histories
    // are not touched here, so a mode switch changes settings without resetting state.
    void recalculate (double rate, float modeValue)
    {
        const float index = std::round (9.0f * modeValue);
        modeIndex = (int) index;
        const int set = (modeIndex >= 1 && modeIndex <= 3) ? modeIndex : 0;

        static const float highOmega[] = { 62831.86f, 81681.414f, 94247.79f, 94247.79f };
        static const float highM[] = { 0.6931472f, 0.6931472f, 0.62383246f, 0.62383246f };
        static const float highG[] = { 1.0f, 1.4962356f, 1.9952624f, 1.9952624f };
        static const float lowOmega[] = { 753.9823f, 942.4779f, 753.9823f, 753.9823f };
        static const float lowM[] = { 0.6931472f, 0.79711926f, 0.79711926f, 0.79711926f };
        static const float lowG[] = { 1.0f, 1.0592537f, 1.0901845f, 1.1885022f };
        static const double hpF[] = { 20.0, 150.0, 135.0, 125.0 };
        static const float hpQ[] = { 1.0f, 0.707f, 0.85f, 1.0f };
        // Each leveler row holds, in the order read below: threshold, the factor that divides the
        // gain down, the fraction by which the gain recovers, the weight and offset applied to the
        // gain, and the output multiplier.
        static const float lev[4][6] = {
            { 1.0f, 4.1327885e-07f, 1.2697093e-07f, 0.5f, 0.5f, 1.0f },
            { 0.015f, 0.00013360231f, 5.4113156e-07f, 1.0f, 0.0f, 25.0f },
            { 0.015f, 0.00020838086f, 1.5935555e-05f, 1.0f, 0.0f, 12.0f },
            { 0.015f, 0.00032501374f, 6.791503e-05f, 1.0f, 0.0f, 9.0f },
        };
        // Each expander row holds threshold, the factor that grows the gain, weight, offset and
        // multiplier. There is no release column: the 0.9998 decay and the 0.2 floor are fixed in
        // process.
        static const float exp[4][5] = {
            { 1e-06f, 0.00012332f, 0.70710677f, 0.29289323f, 1.0f },
            { 0.000100000005f, 8.565843e-06f, 0.8660254f, 0.13397461f, 1.0f },
            { 0.00020000001f, 8.565843e-06f, 0.94868326f, 0.051316738f, 1.0f },
            { 0.00025f, 8.565843e-06f, 1.0f, 0.0f, 1.0f },
        };

        levT = lev[set][0]; levK = lev[set][1]; levR = lev[set][2]; levW = lev[set][3]; levO = lev[set][4]; levM = lev[set][5];
        expT = exp[set][0]; expK = exp[set][1]; expW = exp[set][2]; expO = exp[set][3]; expM = exp[set][4];

        // The peak coefficients are computed in float from a float rate, while the high-pass below
        // is built by the library from the double rate.
        const float rf = (float) rate;
        peakCoefficients (high, highOmega[set], highM[set], highG[set], rf);
        peakCoefficients (low, lowOmega[set], lowM[set], lowG[set], rf);

        // Both channels share one coefficient set, but each filter object keeps its own history.
        const auto hp = juce::IIRCoefficients::makeHighPass (rate, hpF[set], (double) hpQ[set]);
        hpLeft.setCoefficients (hp);
        hpRight.setCoefficients (hp);
    }

    void process (float& left, float& right)
    {
        // Index 0 leaves both samples untouched, which makes bypass bit-exact. Index 5 and other
        // unnamed indices still run the whole chain with row 0.
        if (modeIndex == 0)
            return;

        float y[2] = { hpLeft.processSingleSampleRaw (left), hpRight.processSingleSampleRaw (right) };
        float z[2];

        for (int c = 0; c < 2; ++c)
        {
            float& g = expGain[c];
            // Above the threshold, the expander opens by multiplying its gain by |y / T| × K + 1.
            // Otherwise it closes by 0.9998 per pair, down to 0.2. The gain is then capped at 1,
            // and at g = 1 the output is M × y × (O + W).
            if (std::fabs (y[c] * g) > expT)
                g = g * (std::fabs (y[c] / expT) * expK + 1.0f);
            else
                g = std::max (g * 0.9998f, 0.2f);
            g = std::min (g, 1.0f);
            z[c] = expM * (y[c] * (expO + expW * g));
        }

        // Sum and difference of the two channels, with the difference halved: u = 0.75 × (s ± 0.5
        // d). Identical channels give d = 0, so both sides become 1.5 × the input and stay
        // identical.
        const float s = z[0] + z[1], d = z[0] - z[1];
        const float u[2] = { 0.75f * (s + 0.5f * d), 0.75f * (s - 0.5f * d) };
        float out[2];

        for (int c = 0; c < 2; ++c)
        {
            // Both peaks filter the same u. The high peak enters only through its difference from
            // u, and the atan bounds that term below 0.02 × π/2 in size.
            const float v = biquad (high, c, u[c]);
            const float w = biquad (low, c, u[c]);
            const float p = w + 0.02f * std::atan (50.0f * (v - u[c]));

            float& g = levGain[c];
            // The leveler mirrors the expander. Above the threshold its gain is divided by |p / T|
            // × K + 1. Below it, the gain moves towards 1 by the fraction R of the remaining
            // distance, capped at 1.
            if (std::fabs (p * g) > levT)
                g = g / (std::fabs (p / levT) * levK + 1.0f);
            else
                g = std::min ((1.0f - g) * levR + g, 1.0f);

            const float q = levM * (p * (levO + levW * g));
            // Clamping q to ±π/2 keeps the sine on its rising quarter, so no input, however loud,
            // gives a magnitude above 0.9885.
            out[c] = 0.9885f * std::sin (std::min (1.5707964f, std::max (-1.5707964f, q)));
        }

        left = out[0];
        right = out[1];
    }

private:
    // Unnormalised coefficients, plus a two-sample history for each channel, indexed 0 for left
    // and 1 for right.
    struct Biquad
    {
        float b0 = 0, b1 = 0, b2 = 0, a0 = 0, a1 = 0, a2 = 0;
        float x1[2] {}, x2[2] {}, y1[2] {}, y2[2] {};
    };

    // Computes alpha = sinh(m × w / sin w) × sin w, capped at 1.5. G multiplies alpha in the
    // numerator and divides it in the denominator, so G = 1 makes both sides equal and the filter
    // passes the signal unchanged. b1 and a1 are always equal.
    static void peakCoefficients (Biquad& f, float omega, float m, float g, float rate)
    {
        const float w = omega / rate, s = std::sin (w), c = std::cos (w);
        const float alpha = std::min (std::sinh (m * w / s) * s, 1.5f);
        f.b0 = 1 + alpha * g; f.b1 = -2 * c; f.b2 = 1 - alpha * g;
        f.a0 = 1 + alpha / g; f.a1 = -2 * c; f.a2 = 1 - alpha / g;
    }

    static float biquad (Biquad& f, int c, float u)
    {
        // One direct-form-I step for channel c. The history shifts only after out is computed, so
        // x1 and y1 always hold the previous input and output.
        const float out = (f.b0 / f.a0) * u + (f.b1 / f.a0) * f.x1[c] + (f.b2 / f.a0) * f.x2[c]
                          + (-f.a1 / f.a0) * f.y1[c] + (-f.a2 / f.a0) * f.y2[c];
        f.x2[c] = f.x1[c]; f.x1[c] = u; f.y2[c] = f.y1[c]; f.y1[c] = out;
        return out;
    }

    // Until recalculate runs, the index is 2 and the settings below are placeholders; the test
    // calls recalculate before the first process.
    int modeIndex = 2;
    Biquad high, low;
    juce::IIRFilter hpLeft, hpRight;
    // Every gain starts at 0.5, the value the silence test counts down from.
    float expGain[2] { 0.5f, 0.5f }, levGain[2] { 0.5f, 0.5f };
    float expT = 1, expK = 1, expW = 0.75f, expO = 0.5f, expM = 1;
    float levT = 1, levK = 1, levR = 1, levW = 0.75f, levO = 0.5f, levM = 1;
};
} // namespace

TEST (Chain, MatchesAStraightReadingBitForBitAcrossModeSwitches)
{
    // Mode changes at block boundaries, through every named mode and index 5.
    const float schedule[] = { mediumValue, powerfulValue, bypassValue, gentleValue, 0.5f, mediumValue };
    // Six segments of 12000 pairs, each a whole number of 500-pair blocks, so every mode change
    // lands on a block boundary.
    const size_t segment = 12000;
    const auto input = makeSpeechLikeSignal (segment * std::size (schedule), 7);

    OrvantaAudioProcessor processor;
    prepare (processor, schedule[0], 44100.0, 500);
    auto output = input;

    ReferenceChain reference;
    float referenceMode = schedule[0];
    // The expected signal starts as a copy of the input and is processed in place, pair by pair.
    std::vector<float> expectedLeft (input.left), expectedRight (input.right);

    // Reference timing: a change is noticed on one pair and applied from the
    // next, and the first pair after construction always recalculates twice.
    reference.recalculate (44100.0, referenceMode);

    for (size_t s = 0; s < std::size (schedule); ++s)
    {
        // Each segment is copied out, run through the same processor, and copied back into its
        // place in output. Using one processor keeps filter and gain state across segments, as the
        // reference does.
        StereoSignal piece { { input.left.begin() + (long) (s * segment), input.left.begin() + (long) ((s + 1) * segment) },
                             { input.right.begin() + (long) (s * segment), input.right.begin() + (long) ((s + 1) * segment) } };
        // The mode is set before the segment's blocks run, so the change falls on the segment's
        // first pair.
        processor.getModeParameter().setValueNotifyingHost (schedule[s]);
        processInBlocks (processor, piece, 500);
        std::copy (piece.left.begin(), piece.left.end(), output.left.begin() + (long) (s * segment));
        std::copy (piece.right.begin(), piece.right.end(), output.right.begin() + (long) (s * segment));

        for (size_t i = s * segment; i < (s + 1) * segment; ++i)
        {
            // Only a segment's first pair can see a new mode, and every segment brings one,
            // because no two neighbouring schedule entries are equal.
            if (schedule[s] != referenceMode)
            {
                referenceMode = schedule[s];
                reference.recalculate (44100.0, referenceMode);
            }

            reference.process (expectedLeft[i], expectedRight[i]);
        }
    }

    EXPECT_EQ (firstDifference (output.left, expectedLeft), -1);
    EXPECT_EQ (firstDifference (output.right, expectedRight), -1);
}

TEST (Chain, BypassReturnsInputExactly)
{
    // A NaN, a large negative value and a negative zero, all of which bypass must return as they
    // came.
    auto input = makeSpeechLikeSignal (20000, 3);
    input.left[100] = std::numeric_limits<float>::quiet_NaN();
    input.right[200] = -19.5f;
    input.left[300] = -0.0f;

    const auto output = render (input, bypassValue);

    EXPECT_EQ (firstDifference (output.left, input.left), -1);
    EXPECT_EQ (firstDifference (output.right, input.right), -1);
}

TEST (Chain, SilenceGivesExactZeroAndClosesTheExpanderToItsFloor)
{
    for (float mode : { gentleValue, mediumValue, powerfulValue, 0.5f })
    {
        SCOPED_TRACE (mode);
        OrvantaAudioProcessor processor;
        prepare (processor, mode);

        // 4581 pairs of exact silence, which leaves the expander one pair short of its floor.
        StereoSignal silence { std::vector<float> (4581), std::vector<float> (4581) };
        processInBlocks (processor, silence, 512);

        EXPECT_GT (processor.getExpander().gainLeft, 0.2f);

        StereoSignal onePair { { 0.0f }, { 0.0f } };
        processInBlocks (processor, onePair, 1);

        // 0.5 closes by 0.9998 per pair and reaches the floor on pair 4582.
        EXPECT_EQ (processor.getExpander().gainLeft, 0.2f);
        EXPECT_EQ (processor.getExpander().gainRight, 0.2f);
        // Silence never exceeds the leveler threshold, so its gain can only move up from 0.5.
        EXPECT_GT (processor.getLeveler().gainLeft, 0.5f); // recovering towards 1

        // Zero through the high-pass, the gains and the sine stays exactly zero in every mode,
        // including the neutral index 5.
        for (float sample : silence.left)
            ASSERT_EQ (sample, 0.0f);
        for (float sample : silence.right)
            ASSERT_EQ (sample, 0.0f);
    }
}

TEST (Chain, LoudInputNeverExceedsTheSaturatorCeiling)
{
    auto input = makeSpeechLikeSignal (48000, 11);

    for (size_t i = 0; i < input.size(); ++i)
    {
        input.left[i] *= 60.0f; // far into the input limits
        input.right[i] *= 60.0f;
    }

    // 1.0 gives index 9, which is unnamed and runs the neutral row.
    for (float mode : { gentleValue, mediumValue, powerfulValue, 0.5f, 1.0f })
    {
        SCOPED_TRACE (mode);
        const auto output = render (input, mode);
        float peak = 0.0f;

        for (size_t i = 0; i < output.size(); ++i)
            peak = std::max ({ peak, std::abs (output.left[i]), std::abs (output.right[i]) });

        // Comes from the saturator's 0.9885 × sin with its clamped argument.
        EXPECT_LE (peak, 0.9885f);
        EXPECT_GT (peak, 0.9f); // it is really driven
    }
}

TEST (Chain, IdenticalChannelsStayIdentical)
{
    auto input = makeSpeechLikeSignal (30000, 5);
    // Mono material carried on both channels.
    input.right = input.left;

    for (float mode : allModes)
    {
        SCOPED_TRACE (mode);
        const auto output = render (input, mode);
        EXPECT_EQ (firstDifference (output.left, output.right), -1);
    }
}

TEST (Chain, UnnamedIndexRunsTheNeutralChainAndChangesTheSignal)
{
    const auto input = makeSpeechLikeSignal (20000, 9);
    OrvantaAudioProcessor processor;
    prepare (processor, 0.5f);
    auto output = input;
    processInBlocks (processor, output, 512);

    // round(9 × 0.5) = 5.
    EXPECT_EQ (processor.getModeIndex(), 5);
    // Unlike bypass, the neutral row still runs the high-pass, the gains and the saturator, so the
    // signal changes.
    EXPECT_NE (firstDifference (output.left, input.left), -1);
}

TEST (Chain, NaNInputIsTreatedAsSilenceAndCannotPoisonTheOutput)
{
    auto withNaN = makeSpeechLikeSignal (48000, 13);
    auto withZero = withNaN;

    // Two adjacent NaN samples and one lone one.
    for (size_t i : { 1000u, 1001u, 20000u })
    {
        withNaN.left[i] = std::numeric_limits<float>::quiet_NaN();
        withNaN.right[i] = std::numeric_limits<float>::quiet_NaN();
        withZero.left[i] = 0.0f;
        withZero.right[i] = 0.0f;
    }

    for (float mode : { gentleValue, mediumValue, powerfulValue })
    {
        SCOPED_TRACE (mode);
        const auto output = render (withNaN, mode);
        const auto expected = render (withZero, mode);

        // Bit-identical results mean the NaNs never reach any filter or gain state.
        EXPECT_EQ (firstDifference (output.left, expected.left), -1);
        EXPECT_EQ (firstDifference (output.right, expected.right), -1);

        // Still alive after the NaNs: the last second is not silent.
        float tailPeak = 0.0f;
        // From pair 30000 on, well after the last NaN at 20000.
        for (size_t i = 30000; i < output.size(); ++i)
            tailPeak = std::max (tailPeak, std::abs (output.left[i]));
        EXPECT_GT (tailPeak, 0.01f);
    }
}

TEST (Chain, MonoLayoutProcessesTheLeftChannelAsBothSides)
{
    const auto stereo = makeSpeechLikeSignal (10000, 17);
    StereoSignal doubled { stereo.left, stereo.left };
    const auto expected = render (doubled, mediumValue);

    OrvantaAudioProcessor processor;
    // One channel at 48000 Hz with 512-sample blocks.
    prepare (processor, mediumValue, 48000.0, 512, 1);
    juce::AudioBuffer<float> buffer (1, (int) stereo.size());
    buffer.copyFrom (0, 0, stereo.left.data(), (int) stereo.size());
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);

    // The single channel must match the left side of the doubled stereo render.
    const std::vector<float> mono (buffer.getReadPointer (0), buffer.getReadPointer (0) + stereo.size());
    EXPECT_EQ (firstDifference (mono, expected.left), -1);
}

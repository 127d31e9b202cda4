// The chain's plain C++ core (no framework) against the framework and the
// plug-in, bit for bit: the high-pass coefficients and filter step against
// juce::IIRCoefficients and juce::IIRFilter, the whole VoiceProcessor that the
// WebAssembly build runs against OrvantaAudioProcessor, and the chain's span of
// pairs against its step of one pair.

#include "HighPassFilter.h"
#include "ProcessingHelpers.h"
#include "VoiceProcessor.h"
#include "quorvel/InputLimits.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <random>

using namespace testing_helpers;

namespace
{
// Compares the plain C++ core against JUCE and the plug-in by exact bit patterns, never by
// tolerance. awkwardSignal cycles through six kinds of 4096-sample stretch. withOutOfRangeValues
// plants values outside, or at the edges of, the input limits every 4999 samples. voiceSample
// reads the bundled recording. renderWithPlugIn and renderWithVoiceProcessor run the same input,
// block size and schedule of mode changes through OrvantaAudioProcessor and
// orvanta::VoiceProcessor, so the outputs can be compared sample by sample. Further tests cover
// input limiting, the fallback rate and Chain's span processing against its pair step.
float floatFromBits (std::uint32_t bits)
{
    float x;
    // memcpy reinterprets the 32 bits without a pointer cast, so any bit pattern arrives in the
    // float exactly as given.
    std::memcpy (&x, &bits, sizeof (x));
    return x;
}

constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();

/** Runs `body` with denormals flushed (as the plug-in's blocks run) and without. */
template <typename Body>
void inBothFloatingPointModes (Body&& body)
{
    {
        SCOPED_TRACE ("denormals flushed");
        // ScopedNoDenormals flushes denormals only while it lives and restores the previous
        // floating-point mode when the block ends.
        const juce::ScopedNoDenormals noDenormals;
        body();
    }
    {
        SCOPED_TRACE ("denormals kept");
        // The second run uses whatever mode the thread already had, so each comparison must hold
        // without flushing as well.
        body();
    }
}

/** Input that exercises the filter step: noise at several levels, impulses,
    subnormals, tiny values around the snap threshold, NaN and infinities. */
std::vector<float> awkwardSignal (size_t numSamples, unsigned seed)
{
    // The generator is seeded, so a given seed always yields the same signal and a failure can be
    // reproduced.
    std::mt19937 random (seed);
    std::normal_distribution<float> noise (0.0f, 1.0f);
    // The default bounds of this distribution cover every 32-bit pattern.
    std::uniform_int_distribution<std::uint32_t> anyBits;
    std::vector<float> signal (numSamples);

    for (size_t i = 0; i < numSamples; ++i)
    {
        // The kind of sample changes every 4096 samples and repeats after six kinds, so a length
        // of 6 × 4096 covers each kind once. For example, sample 9000 falls in stretch 2 and gets
        // subnormal noise.
        switch ((i / 4096) % 6)
        {
            case 0: signal[i] = 0.3f * noise (random); break;
            case 1: signal[i] = i % 997 == 0 ? 1.0f : 0.0f; break;                       // impulses, then decay
            case 2: signal[i] = 1e-39f * noise (random); break;                          // subnormal input
            case 3: signal[i] = 1e-8f * noise (random); break;                           // around the snap limit
            case 4: signal[i] = floatFromBits (anyBits (random)); break;                 // NaN, inf, huge, tiny
            // Sample 22500 is in stretch 5 and is a multiple of 1500 but not of 3000, so it
            // becomes -inf; sample 24000 becomes +inf.
            default: signal[i] = i % 1500 == 0 ? (i % 3000 == 0 ? inf : -inf) : 1e-3f * noise (random); break;
        }
    }

    return signal;
}

/** The bundled sample and a copy with every awkward value the frame limits. */
StereoSignal voiceSample (double& sampleRate)
{
    return readAudioFile (ORVANTA_VOICE_SAMPLE, sampleRate);
}

StereoSignal withOutOfRangeValues (StereoSignal signal)
{
    const float values[] = { 25.0f, -25.0f, -100.0f, inf, -inf, notANumber, floatFromBits (0x7fc12345u),
                             floatFromBits (0xffa00001u), 1e-40f, -1e-45f, -0.0f, 20.000002f, -30.000002f };

    // Every 4999th sample on both channels is replaced, with the right channel taking the entry
    // five places further along the list, so the channels get different values at the same
    // instant. At i = 0, left gets 25.0 and right gets NaN.
    for (size_t i = 0; i < signal.size(); i += 4999)
    {
        signal.left[i] = values[(i / 4999) % std::size (values)];
        signal.right[i] = values[(i / 4999 + 5) % std::size (values)];
    }

    return signal;
}

/** Mode index -> the Mode parameter's value, as the knob sets it. */
float modeValueFor (int modeIndex)
{
    // Dividing by nine undoes the parameter's rounding of nine times the value, so index 3 becomes
    // 1/3 and rounds back to 3.
    return (float) modeIndex / 9.0f;
}

/** The plug-in over `input` in blocks, with the mode set before each segment, as
    a host sets it between blocks. Stereo, or mono (left only). */
std::vector<float> renderWithPlugIn (const StereoSignal& input, bool stereo, double sampleRate, int blockSize,
                                     const std::vector<std::pair<size_t, int>>& modeChanges, std::vector<float>* rightOut)
{
    OrvantaAudioProcessor processor;
    const int numChannels = stereo ? 2 : 1;
    // The first schedule entry's mode is set before preparing, so the first block already uses it.
    prepare (processor, modeValueFor (modeChanges.front().second), sampleRate, blockSize, numChannels);

    std::vector<float> left (input.left), right (input.right);
    juce::AudioBuffer<float> buffer (numChannels, blockSize);
    juce::MidiBuffer midi;
    // Entry 0 was applied above, so the schedule is read from entry 1.
    size_t nextChange = 1;

    for (size_t start = 0; start < input.size(); start += (size_t) blockSize)
    {
        // A change takes effect at the first block that starts at or after its sample. With blocks
        // of 97, a change at sample 1000 applies from the block starting at 1067.
        if (nextChange < modeChanges.size() && start >= modeChanges[nextChange].first)
            processor.getModeParameter().setValueNotifyingHost (modeValueFor (modeChanges[nextChange++].second));

        const int n = (int) std::min ((size_t) blockSize, input.size() - start);
        // The buffer shrinks to n for the final partial block; the last flag asks it to reuse its
        // existing storage instead of reallocating.
        buffer.setSize (numChannels, n, false, false, true);
        // left and right start as copies of the input and are overwritten block by block with the
        // output.
        buffer.copyFrom (0, 0, left.data() + start, n);

        // In mono only channel 0 exists, so right stays a copy of the input.
        if (stereo)
            buffer.copyFrom (1, 0, right.data() + start, n);

        processor.processBlock (buffer, midi);
        std::memcpy (left.data() + start, buffer.getReadPointer (0), sizeof (float) * (size_t) n);

        if (stereo)
            std::memcpy (right.data() + start, buffer.getReadPointer (1), sizeof (float) * (size_t) n);
    }

    if (rightOut != nullptr)
        *rightOut = right;

    return left;
}

/** The same through the plain VoiceProcessor, with denormals flushed as the
    plug-in's blocks are. */
std::vector<float> renderWithVoiceProcessor (const StereoSignal& input, bool stereo, double sampleRate, int blockSize,
                                             const std::vector<std::pair<size_t, int>>& modeChanges,
                                             std::vector<float>* rightOut)
{
    orvanta::VoiceProcessor processor (sampleRate);
    // The index is set directly here, whereas the plug-in receives index / 9 through its
    // parameter.
    processor.setModeIndex (modeChanges.front().second);

    std::vector<float> left (input.left), right (input.right);
    size_t nextChange = 1;

    for (size_t start = 0; start < input.size(); start += (size_t) blockSize)
    {
        if (nextChange < modeChanges.size() && start >= modeChanges[nextChange].first)
            processor.setModeIndex (modeChanges[nextChange++].second);

        const int n = (int) std::min ((size_t) blockSize, input.size() - start);
        const juce::ScopedNoDenormals noDenormals;
        // Passing nullptr for the right channel is how mono is requested here.
        processor.process (left.data() + start, stereo ? right.data() + start : nullptr, n);
    }

    if (rightOut != nullptr)
        *rightOut = right;

    return left;
}
} // namespace

TEST (PlainCore, HighPassCoefficientsMatchTheFrameworkBitForBit)
{
    // Common, uncommon and odd rates, from the lowest the chain takes to 384 kHz.
    const double rates[] = { 1000.0,  8000.0,  11025.0, 16000.0,  22050.0,  32000.0,  44100.0,   48000.0,   88200.0,
                             96000.0, 176400.0, 192000.0, 352800.0, 384000.0, 999.5,   7999.999,  12345.678, 44056.0,
                             47952.0, 50000.0,  63999.9,  100000.0, 2822400.0, 1e7 };

    // Every mode's corner and Q as the product passes them, then a spread of others.
    std::vector<std::pair<double, double>> corners;

    // Modes 0 to 3 are the named ones; their corners and Q values are read from the same table the
    // product uses.
    for (int mode = 0; mode <= 3; ++mode)
    {
        const auto& settings = orvanta::settingsForModeIndex (mode).highPass;
        corners.emplace_back (settings.frequency, (double) settings.q);
    }

    // The fixed seed makes the extra 40 corners the same on every run.
    std::mt19937 random (11);
    std::uniform_real_distribution<double> anyFrequency (5.0, 490.0), anyQ (0.1, 10.0);

    for (int i = 0; i < 40; ++i)
        corners.emplace_back (anyFrequency (random), anyQ (random));

    for (double rate : rates)
    {
        for (const auto& [f, q] : corners)
        {
            SCOPED_TRACE (testing::Message() << rate << " Hz, corner " << f << " Hz, Q " << q);
            // Bit-pattern comparison fails even on a difference in the last bit of a coefficient.
            const auto expected = juce::IIRCoefficients::makeHighPass (rate, f, q);
            const auto actual = orvanta::makeHighPassCoefficients (rate, f, q);

            for (int i = 0; i < 5; ++i)
                EXPECT_EQ (bitsOf (actual.coefficients[i]), bitsOf (expected.coefficients[i])) << "coefficient " << i;
        }
    }
}

TEST (PlainCore, HighPassStepMatchesTheFrameworkFilterBitForBit)
{
    struct Case
    {
        double rate;
        int mode;
        size_t length;
    };

    // A long run at the product's usual rate, then the other modes and rates.
    const Case cases[] = { { 48000.0, 2, 1 << 20 }, { 44100.0, 1, 1 << 16 }, { 96000.0, 3, 1 << 16 },
                           { 8000.0, 0, 1 << 16 },  { 384000.0, 2, 1 << 16 }, { 22050.0, 3, 1 << 16 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz, mode " << c.mode);
        const auto& settings = orvanta::settingsForModeIndex (c.mode).highPass;
        // The seed depends on the mode, so each case sees a different awkward signal.
        const auto signal = awkwardSignal (c.length, (unsigned) c.mode + 1);

        inBothFloatingPointModes ([&]
        {
            // The filters are built inside the lambda, so the run with denormals kept starts from
            // zero state rather than from whatever the flushed run left behind.
            juce::IIRFilter framework;
            orvanta::HighPassFilter plain;
            framework.setCoefficients (juce::IIRCoefficients::makeHighPass (c.rate, settings.frequency, (double) settings.q));
            plain.setCoefficients (orvanta::makeHighPassCoefficients (c.rate, settings.frequency, (double) settings.q));

            size_t differences = 0, firstDifferenceAt = 0;

            for (size_t i = 0; i < signal.size(); ++i)
            {
                // Halfway through, new coefficients on a running filter, as a mode change does.
                if (i == signal.size() / 2)
                {
                    framework.setCoefficients (juce::IIRCoefficients::makeHighPass (c.rate, 300.0, 0.5));
                    plain.setCoefficients (orvanta::makeHighPassCoefficients (c.rate, 300.0, 0.5));
                }

                // processSingleSampleRaw is JUCE's per-sample step without locking, the closest
                // match to a bare filter step.
                const float expected = framework.processSingleSampleRaw (signal[i]);
                const float actual = plain.processSample (signal[i]);

                // The && stops the count from being touched on a match, and the post-increment is
                // zero only on the first mismatch, so all mismatches are counted but only the
                // first index is kept.
                if (bitsOf (expected) != bitsOf (actual) && differences++ == 0)
                    firstDifferenceAt = i;
            }

            // A single count keeps a long run from producing one failure per sample.
            EXPECT_EQ (differences, 0u) << "first at sample " << firstDifferenceAt;
        });
    }
}

TEST (PlainCore, InputLimitsPassEverythingInRangeBitForBit)
{
    struct Case
    {
        float in, left, right;
    };

    // Each case gives an input and the expected result under the left and right lower limits; -25
    // stays -25 on the left but becomes -20 on the right, and anything above 20 becomes 20 on
    // both.
    const Case cases[] = {
        { 25.0f, 20.0f, 20.0f },
        { -25.0f, -25.0f, -20.0f },
        { -100.0f, -30.0f, -20.0f },
        { inf, 20.0f, 20.0f },
        { -inf, -30.0f, -20.0f },
        { 20.000002f, 20.0f, 20.0f },
        { -30.000002f, -30.0f, -20.0f },
        { 20.0f, 20.0f, 20.0f },
        { -20.0f, -20.0f, -20.0f },
        { -0.0f, -0.0f, -0.0f },
        { 1e-40f, 1e-40f, 1e-40f },                                          // subnormal, kept under DAZ too
        { -1e-45f, -1e-45f, -1e-45f },
        { floatFromBits (0x7fc12345u), floatFromBits (0x7fc12345u), floatFromBits (0x7fc12345u) }, // NaN payload
        { floatFromBits (0xffa00001u), floatFromBits (0xffa00001u), floatFromBits (0xffa00001u) }, // signalling NaN
    };

    inBothFloatingPointModes ([&]
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE (testing::Message() << "input bits 0x" << std::hex << bitsOf (c.in));
            // Read at run time, so the compiler cannot work the answer out beforehand
            // in the default floating-point mode.
            volatile float in = c.in;
            // Bit comparison also tells -0.0 from 0.0 and one NaN pattern from another, which
            // float equality cannot.
            EXPECT_EQ (bitsOf (quorvel::limitSample (in, quorvel::leftLowestInput, quorvel::highestInput)), bitsOf (c.left));
            EXPECT_EQ (bitsOf (quorvel::limitSample (in, quorvel::rightLowestInput, quorvel::highestInput)), bitsOf (c.right));
        }
    });
}

TEST (PlainCore, VoiceProcessorMatchesThePlugInBitForBit)
{
    double sampleRate = 0.0;
    const auto sample = voiceSample (sampleRate);
    // An empty or very short read fails here instead of letting the cases pass on almost no input.
    ASSERT_GT (sample.size(), 48000u) << "bundled sample missing: " << ORVANTA_VOICE_SAMPLE;
    const auto awkward = withOutOfRangeValues (sample);

    struct Case
    {
        const char* what;
        const StereoSignal* input;
        bool stereo;
        int blockSize;
        std::vector<std::pair<size_t, int>> modeChanges; // from sample, mode index
    };

    // Thirds of the sample are the switch points for the cases that change mode twice.
    const size_t third = sample.size() / 3;
    // Block size 1 makes every sample its own block, 97 and 331 give ragged block edges, and index
    // 5 is a mode with no name.
    const Case cases[] = {
        { "bypass", &awkward, true, 128, { { 0, 0 } } },
        { "Gentle", &sample, true, 128, { { 0, 1 } } },
        { "Medium", &sample, true, 128, { { 0, 2 } } },
        { "Powerful", &sample, true, 128, { { 0, 3 } } },
        { "unnamed index 5", &sample, true, 128, { { 0, 5 } } },
        { "mono bypass", &awkward, false, 128, { { 0, 0 } } },
        { "mono Medium", &sample, false, 128, { { 0, 2 } } },
        { "mono Powerful, odd blocks", &sample, false, 331, { { 0, 3 } } },
        { "out-of-range input, Powerful", &awkward, true, 1, { { 0, 3 } } },
        { "mode switches, odd blocks", &awkward, true, 97, { { 0, 1 }, { third, 0 }, { 2 * third, 3 } } },
        { "mode switches, long blocks", &sample, true, 20000, { { 0, 3 }, { third, 1 }, { 2 * third, 2 } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        std::vector<float> expectedRight, actualRight;
        const auto expected = renderWithPlugIn (*c.input, c.stereo, sampleRate, c.blockSize, c.modeChanges, &expectedRight);
        const auto actual = renderWithVoiceProcessor (*c.input, c.stereo, sampleRate, c.blockSize, c.modeChanges, &actualRight);

        EXPECT_EQ (firstDifference (actual, expected), -1);
        // In mono the right channel is left alone by both.
        EXPECT_EQ (firstDifference (actualRight, expectedRight), -1);
    }
}

TEST (PlainCore, VoiceProcessorFallsBackTo96kHzForAnUnusableRate)
{
    // The rates are zero, below 1000, negative, NaN and very large; each must give the
    // coefficients of a Chain recalculated at 96000 with the default mode.
    for (double rate : { 0.0, 999.0, -48000.0, std::numeric_limits<double>::quiet_NaN(), 2e10 })
    {
        SCOPED_TRACE (rate);
        orvanta::VoiceProcessor processor (rate);
        float left = 0.0f, right = 0.0f;
        processor.process (&left, &right, 1);

        orvanta::Chain at96k;
        at96k.recalculate (96000.0, orvanta::VoiceProcessor::defaultModeIndex);
        const auto& actual = processor.getChain().getHighPassCoefficients().coefficients;

        for (int i = 0; i < 5; ++i)
            EXPECT_EQ (bitsOf (actual[i]), bitsOf (at96k.getHighPassCoefficients().coefficients[i]));
    }
}

namespace
{
/** A gain rider's and a biquad's running state as bits, for comparing two chains. */
std::vector<std::uint32_t> runningStateOf (const orvanta::Chain& chain)
{
    // Gives 20 entries: left and right gains for the expander and leveler (4), then each peak
    // filter's x and y history for both channels (16), so one vector comparison checks all of that
    // state.
    std::vector<std::uint32_t> bits;

    for (const auto* rider : { &chain.getExpander(), &chain.getLeveler() })
        for (float x : { rider->gainLeft, rider->gainRight })
            bits.push_back (bitsOf (x));

    for (const auto* filter : { &chain.getHighPeak(), &chain.getLowPeak() })
        for (float x : { filter->leftX1, filter->rightX1, filter->leftX2, filter->rightX2, filter->leftY1,
                         filter->rightY1, filter->leftY2, filter->rightY2 })
            bits.push_back (bitsOf (x));

    return bits;
}
} // namespace

TEST (PlainCore, SpanMatchesThePairStepBitForBit)
{
    double sampleRate = 0.0;
    const auto sample = voiceSample (sampleRate);
    ASSERT_GT (sample.size(), 48000u) << "bundled sample missing: " << ORVANTA_VOICE_SAMPLE;

    // What reaches the chain: the frame's limits applied.
    auto limited = [] (StereoSignal signal)
    {
        for (size_t i = 0; i < signal.size(); ++i)
        {
            signal.left[i] = quorvel::limitSample (signal.left[i], quorvel::leftLowestInput, quorvel::highestInput);
            signal.right[i] = quorvel::limitSample (signal.right[i], quorvel::rightLowestInput, quorvel::highestInput);
        }

        return signal;
    };

    // Four seconds of the sample are plenty and keep the sanitized run short.
    auto firstSeconds = [sampleRate] (StereoSignal signal, double seconds)
    {
        // The min keeps a shorter file whole; a 48 kHz file, for example, is cut to 192000 pairs.
        const auto n = std::min (signal.size(), (size_t) (seconds * sampleRate));
        signal.left.resize (n);
        signal.right.resize (n);
        return signal;
    };

    StereoSignal awkward;
    // Twelve stretches of 4096 samples pass twice through the six kinds, with a different seed for
    // each channel.
    awkward.left = awkwardSignal (6 * 4096 * 2, 7);
    awkward.right = awkwardSignal (6 * 4096 * 2, 8);
    const StereoSignal inputs[] = { limited (firstSeconds (withOutOfRangeValues (sample), 4.0)), limited (awkward) };

    // Span lengths around the chain's inner stretch, empty spans included.
    const int spanLengths[] = { 0, 1, 2, 63, 64, 65, 0, 127, 128, 129, 511, 3000 };

    // Each combination of input, mode, channel count and floating-point mode builds two fresh
    // chains at the same settings.
    for (const auto& input : inputs)
        for (int modeIndex : { 1, 2, 3, 5, 0 })
            for (bool stereo : { true, false })
                inBothFloatingPointModes ([&]
                {
                    SCOPED_TRACE (::testing::Message() << "mode " << modeIndex << (stereo ? " stereo" : " mono"));
                    orvanta::Chain pairByPair, bySpan;
                    pairByPair.recalculate (sampleRate, modeIndex);
                    bySpan.recalculate (sampleRate, modeIndex);

                    std::vector<float> expectedLeft (input.left), expectedRight (input.right);
                    std::vector<float> actualLeft (input.left), actualRight (input.right);

                    for (size_t i = 0; i < input.size(); ++i)
                    {
                        // In mono the pair step gets the left sample on both sides and only its
                        // left output is kept, to match passing a null right pointer to
                        // processSpan.
                        const auto out = pairByPair.process ({ input.left[i], stereo ? input.right[i] : input.left[i] });
                        expectedLeft[i] = out.left;

                        if (stereo)
                            expectedRight[i] = out.right;
                    }

                    // Span lengths cycle through the list and are clamped to what remains. A zero
                    // length processes nothing, but span still advances, so the loop always moves
                    // on; with 100 samples left and a length of 129, the span is 100.
                    for (size_t start = 0, span = 0; start < input.size(); ++span)
                    {
                        const auto n = std::min ((size_t) spanLengths[span % std::size (spanLengths)], input.size() - start);
                        bySpan.processSpan (actualLeft.data() + start, stereo ? actualRight.data() + start : nullptr, (int) n);
                        start += n;
                    }

                    EXPECT_EQ (firstDifference (actualLeft, expectedLeft), -1);
                    EXPECT_EQ (firstDifference (actualRight, expectedRight), -1);
                    // The running state must match as well, so the span path leaves the chain
                    // ready to continue exactly as the pair path does.
                    EXPECT_EQ (runningStateOf (bySpan), runningStateOf (pairByPair));
                });
}

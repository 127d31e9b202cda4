#include "LoudnessAnalysis.h"

#include "BandLimitedPeak.h"
#include "EbuCases.h"
#include "Ebur128Reference.h"
#include "FlacSamples.h"
#include "SortedLoudnessRange.h"
#include "TestSignals.h"
#include "TestSpeech.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

// The engine's measurement held against libebur128 run on the same samples, and
// against the values EBU Tech 3341 and 3342 publish for their test signals.
//
// Tolerances, and why:
// - integrated: 0.01 LU of libebur128's histogram mode. Same weighting, same
//   blocks, the same 0.1 LU steps and gates; only a block whose loudness sums
//   to within rounding of a step's edge may land in the next step.
// - short-term curve: 1e-5 LU, the curve being kept in float.
// - loudest momentary and short-term readings: 1e-5 LU of libebur128's own
//   readings at the same instants (every tenth of a step, every step).
// - loudness range: 0.01 LU of the range the sorted list of libebur128's own
//   short-term levels gives at 10 Hz (each end reads as its step's centre).
//   libebur128's own range is no check: it takes a short-term block a second,
//   not the ten Tech 3342 asks for; equal on the level steps of Tech 3342, but
//   on speech up to several LU apart.
// - true peak: never under libebur128's, less 0.001 dB of float rounding, since
//   the engine reads its interpolator too; over it by no more than the flatter
//   filter's passband ripple (0.05 dB) where the signal has nothing above 0.4 of
//   the rate; and where it has (hiss), never over the band-limited peak plus
//   that ripple.
// - sample peak: exactly libebur128's.
namespace
{
using Signal = std::vector<std::vector<float>>;
using testsignals::Segment;

constexpr double integratedTolerance = 0.01;
constexpr double curveTolerance = 1e-5;
constexpr double maximumTolerance = 1e-5;
constexpr double rangeTolerance = 0.01;
constexpr double roundingDb = 0.001;
constexpr double rippleDb = 0.05;

struct Analysed
{
    LoudnessAnalysis::Measurement figures;
    std::vector<float> curve;
};

Analysed analyse (const Signal& signal, double sampleRate, std::size_t blockLength = 1000)
{
    LoudnessAnalysis analysis ((int) signal.size(), sampleRate);
    const auto length = signal[0].size();

    for (std::size_t done = 0; done < length; done += blockLength)
    {
        const float* block[2] = { signal[0].data() + done, signal.back().data() + done };
        analysis.addChannels (block, std::min (blockLength, length - done));
    }

    return { analysis.measure(), analysis.getShortTermCurve() };
}

// Curves whose points are equal, or within `tolerance` where finite; one
// failure naming the first point that differs, not one per point.
void expectSameCurve (const std::vector<float>& curve, const std::vector<double>& expected, double tolerance)
{
    ASSERT_EQ (curve.size(), expected.size());
    std::size_t differing = 0, first = 0;

    for (std::size_t i = 0; i < curve.size(); ++i)
    {
        const bool same = std::isfinite (expected[i]) ? std::abs (curve[i] - expected[i]) <= tolerance
                                                      : (double) curve[i] == expected[i];

        if (! same && differing++ == 0)
            first = i;
    }

    EXPECT_EQ (differing, 0u) << "first at point " << first << ": " << curve[first] << " against " << expected[first];
}

void expectCurveAsLibebur128s (const std::vector<float>& curve, const std::vector<double>& reference)
{
    expectSameCurve (curve, reference, curveTolerance);
}

// The range Tech 3342 asks for, of libebur128's short-term levels every 100 ms from 3 s on.
double rangeOfLibebur128Curve (const std::vector<double>& curve)
{
    constexpr std::size_t firstWholeBlock = 29;
    return sortedrange::rangeOf ({ curve.begin() + (long) std::min (firstWholeBlock, curve.size()), curve.end() });
}

void expectRangeOfLibebur128Curve (double range, const std::vector<double>& curve)
{
    const double expected = rangeOfLibebur128Curve (curve);

    if (std::isnan (expected))
        EXPECT_TRUE (std::isnan (range)) << range;
    else
        EXPECT_NEAR (range, expected, rangeTolerance);
}

// The loudest momentary and short-term readings as libebur128's, read at the same instants.
void expectSameMaxima (const LoudnessAnalysis::Measurement& figures, const ebur128reference::Figures& reference)
{
    for (const auto& [engine, library] : { std::pair { figures.maxMomentaryLufs, reference.maxMomentaryLufs },
                                           std::pair { figures.maxShortTermLufs, reference.maxShortTermLufs } })
    {
        if (std::isfinite (library))
            EXPECT_NEAR (engine, library, maximumTolerance);
        else
            EXPECT_EQ (std::isnan (engine), std::isnan (library)) << engine << " against " << library;
    }
}

// Loudness, range and peaks as libebur128 reads them, for signals that have
// nothing above 0.4 of the rate.
void expectAsLibebur128 (const Signal& signal, double sampleRate)
{
    const auto engine = analyse (signal, sampleRate);
    const auto reference = ebur128reference::measure (signal, sampleRate);

    EXPECT_NEAR (engine.figures.integratedLufs, reference.integratedLufs, integratedTolerance);
    expectRangeOfLibebur128Curve (engine.figures.loudnessRangeLu, reference.shortTermCurve);
    EXPECT_GE (engine.figures.truePeakDbtp, reference.truePeakDbtp - roundingDb);
    EXPECT_LE (engine.figures.truePeakDbtp, reference.truePeakDbtp + rippleDb);
    EXPECT_EQ (engine.figures.samplePeakDbfs, reference.samplePeakDbfs);
    expectCurveAsLibebur128s (engine.curve, reference.shortTermCurve);
    expectSameMaxima (engine.figures, reference);
}

const double commonRates[] = { 44100.0, 48000.0 };

double figureOf (const LoudnessAnalysis::Measurement& figures, ebucases::Quantity quantity)
{
    switch (quantity)
    {
        case ebucases::Quantity::integrated: return figures.integratedLufs;
        case ebucases::Quantity::range: return figures.loudnessRangeLu;
        case ebucases::Quantity::truePeak: return figures.truePeakDbtp;
        case ebucases::Quantity::maxMomentary: return figures.maxMomentaryLufs;
        case ebucases::Quantity::maxShortTerm: return figures.maxShortTermLufs;
    }

    return std::numeric_limits<double>::quiet_NaN();
}
} // namespace

TEST (LoudnessAnalysis, ReadsThePublishedFiguresOfTheEbuTestSignals)
{
    // The EBU Tech 3341 and 3342 table every face is held to, at the rate of
    // each case and, for the 48 kHz ones, at 44.1 kHz too; and at the case's
    // rate, where libebur128 measures the same thing the same way, as it
    // reads it (not the range: see expectAsLibebur128).
    const auto cases = ebucases::read (ORVANTA_EBU_CASES);
    ASSERT_GE (cases.size(), 20u);

    for (auto test : cases)
    {
        std::vector<double> rates { test.sampleRate };

        if (test.sampleRate == 48000.0)
            rates.push_back (44100.0);

        for (const double rate : rates)
        {
            SCOPED_TRACE (test.name + " at " + std::to_string ((int) rate) + " Hz");
            test.sampleRate = rate;
            const auto signal = test.signal();
            const auto figures = analyse (signal, rate).figures;

            for (const auto& expected : test.expected)
            {
                const double value = figureOf (figures, expected.quantity);
                EXPECT_GE (value, expected.value - expected.below) << ebucases::nameOf (expected.quantity);
                EXPECT_LE (value, expected.value + expected.above) << ebucases::nameOf (expected.quantity);
            }

            if (rate == rates.front())
                expectAsLibebur128 (signal, rate);
        }
    }
}

TEST (LoudnessAnalysis, CountsAMonoFileAsOneChannel)
{
    // One channel at weight 1: 3 LU under the same tone on two.
    for (const double rate : commonRates)
    {
        SCOPED_TRACE (rate);
        const auto signal = testsignals::tone (1, rate, 1000.0, { { -20.0, 20.0 } });
        const auto figures = analyse (signal, rate).figures;

        EXPECT_NEAR (figures.integratedLufs, -23.0, 0.1);
        EXPECT_NEAR (figures.maxMomentaryLufs, -23.0, 0.1);
        EXPECT_NEAR (figures.maxShortTermLufs, -23.0, 0.1);
        expectAsLibebur128 (signal, rate);
    }
}

TEST (LoudnessAnalysis, HoldsTheShortTermLoudnessOfTheAlternatingTone)
{
    // EBU Tech 3341 case 9: 1.34 s at -20 dBFS and 1.66 s at -30 dBFS in turn,
    // so every 3 s holds one of each: -23 LUFS, within 0.1 LU, from 3 s on.
    std::vector<Segment> segments;

    for (int i = 0; i < 5; ++i)
        segments.insert (segments.end(), { { -20.0, 1.34 }, { -30.0, 1.66 } });

    for (const double rate : commonRates)
    {
        SCOPED_TRACE (rate);
        const auto signal = testsignals::tone (2, rate, 1000.0, segments);
        const auto curve = analyse (signal, rate).curve;

        ASSERT_EQ (curve.size(), 150u);

        const std::vector<float> fromThreeSeconds (curve.begin() + 29, curve.end());
        expectSameCurve (fromThreeSeconds, std::vector<double> (fromThreeSeconds.size(), -23.0), 0.1);

        expectCurveAsLibebur128s (curve, ebur128reference::measure (signal, rate).shortTermCurve);
    }
}

TEST (LoudnessAnalysis, ReadsTheTruePeakUpToTheLastFrame)
{
    // A click in the last frames: their intervals are read with the silence
    // that follows the audio, never left out for want of frames after them.
    for (const std::size_t framesFromEnd : { (std::size_t) 1, (std::size_t) 2, (std::size_t) 11 })
    {
        SCOPED_TRACE (framesFromEnd);
        constexpr double rate = 48000.0;
        Signal signal (1, std::vector<float> ((std::size_t) rate));
        signal[0][signal[0].size() - framesFromEnd] = 0.5f;
        signal[0][signal[0].size() - framesFromEnd - 1] = 0.5f;

        const auto figures = analyse (signal, rate).figures;
        EXPECT_GE (figures.truePeakDbtp, figures.samplePeakDbfs);
        EXPECT_GE (figures.truePeakDbtp, ebur128reference::measure (signal, rate).truePeakDbtp - roundingDb);
    }
}

TEST (LoudnessAnalysis, FollowsLibebur128OnSpeechLikeSignals)
{
    for (const double rate : commonRates)
    {
        for (const int numChannels : { 1, 2 })
        {
            for (const unsigned seed : { 1u, 2u })
            {
                SCOPED_TRACE (std::to_string (numChannels) + " channels at " + std::to_string ((int) rate)
                              + " Hz, seed " + std::to_string (seed));
                const auto signal = testspeech::speech (numChannels, rate, 30.0, 0.9, seed);
                const auto engine = analyse (signal, rate);
                const auto reference = ebur128reference::measure (signal, rate);

                EXPECT_NEAR (engine.figures.integratedLufs, reference.integratedLufs, integratedTolerance);
                EXPECT_NEAR (engine.figures.loudnessRangeLu, rangeOfLibebur128Curve (reference.shortTermCurve),
                             rangeTolerance);
                EXPECT_EQ (engine.figures.samplePeakDbfs, reference.samplePeakDbfs);
                expectCurveAsLibebur128s (engine.curve, reference.shortTermCurve);

                // Its fricatives are hiss up to the Nyquist frequency, which
                // libebur128's short interpolator smooths away: the engine reads
                // higher, towards the band-limited peak.
                double bandLimited = -std::numeric_limits<double>::infinity();

                for (const auto& channel : signal)
                    bandLimited = std::max (bandLimited, bandlimitedpeak::peakDb (channel));

                EXPECT_GE (engine.figures.truePeakDbtp, reference.truePeakDbtp - roundingDb);
                EXPECT_LE (engine.figures.truePeakDbtp, bandLimited + rippleDb);
            }
        }
    }
}

TEST (LoudnessAnalysis, FollowsLibebur128OnTheVoiceSample)
{
    const auto voice = flacsamples::read (ORVANTA_VOICE_SAMPLE);
    ASSERT_EQ (voice.channels.size(), 2u);

    // Speech, a pause, a quiet aside and a loud passage: its range is wide.
    const auto engine = analyse (voice.channels, voice.sampleRate);
    EXPECT_GT (engine.figures.loudnessRangeLu, 6.0);
    expectAsLibebur128 (voice.channels, voice.sampleRate);
}

TEST (LoudnessAnalysis, FollowsLibebur128AtOtherRates)
{
    // Rates whose 100 ms is no whole number of frames round as libebur128's
    // (11025 Hz: 1103 frames); above 96 kHz libebur128 interpolates 2x and the
    // engine 4x too.
    for (const double rate : { 8000.0, 11025.0, 22050.0, 96000.0, 192000.0 })
    {
        SCOPED_TRACE (rate);
        const auto signal = testsignals::tone (2, rate, 1000.0, { { -30.0, 4.0 }, { -20.0, 4.0 } }, 30.0);
        expectAsLibebur128 (signal, rate);
    }
}

TEST (LoudnessAnalysis, GivesNoNumberForWhatCannotBeMeasured)
{
    enum class Kind
    {
        notANumber,
        minusInfinity,
        finite
    };

    struct Case
    {
        std::string name;
        Signal signal;
        Kind integrated, range, peaks;
    };

    constexpr double rate = 48000.0;
    const Signal silence (2, std::vector<float> ((std::size_t) (5 * rate)));
    const Case cases[] = {
        { "nothing fed", Signal (2), Kind::notANumber, Kind::notANumber, Kind::minusInfinity },
        { "under one block", testsignals::tone (2, rate, 1000.0, { { -20.0, 0.3 } }), Kind::notANumber,
          Kind::notANumber, Kind::finite },
        { "under 3 s", testsignals::tone (2, rate, 1000.0, { { -20.0, 2.9 } }), Kind::finite, Kind::notANumber,
          Kind::finite },
        { "digital silence", silence, Kind::minusInfinity, Kind::notANumber, Kind::minusInfinity },
        { "under the absolute gate", testsignals::tone (2, rate, 1000.0, { { -80.0, 5.0 } }), Kind::minusInfinity,
          Kind::notANumber, Kind::finite },
        { "steady", testsignals::tone (2, rate, 1000.0, { { -20.0, 5.0 } }), Kind::finite, Kind::finite,
          Kind::finite },
    };

    const auto kindOf = [] (double value)
    {
        return std::isnan (value) ? Kind::notANumber
                                  : (value == -std::numeric_limits<double>::infinity() ? Kind::minusInfinity : Kind::finite);
    };

    for (const auto& test : cases)
    {
        SCOPED_TRACE (test.name);
        LoudnessAnalysis analysis (2, rate);
        const float* channels[2] = { test.signal[0].data(), test.signal[1].data() };
        analysis.addChannels (channels, test.signal[0].size());
        const auto figures = analysis.measure();

        EXPECT_EQ (kindOf (figures.integratedLufs), test.integrated);
        EXPECT_EQ (kindOf (figures.loudnessRangeLu), test.range);
        EXPECT_EQ (kindOf (figures.truePeakDbtp), test.peaks);
        EXPECT_EQ (kindOf (figures.samplePeakDbfs), test.peaks);
    }
}

TEST (LoudnessAnalysis, CountsSamplesThatAreNoNumberAsSilence)
{
    constexpr double rate = 44100.0;
    auto clean = testspeech::speech (2, rate, 8.0, 0.5, 7);
    auto damaged = clean;
    const float hostile[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity() };

    for (std::size_t i = 1000, n = 0; i < clean[0].size(); i += 20011, ++n)
    {
        damaged[n % 2][i] = hostile[n % 3];
        clean[n % 2][i] = 0.0f;
    }

    const auto fromDamaged = analyse (damaged, rate);
    const auto fromClean = analyse (clean, rate);

    EXPECT_EQ (fromDamaged.figures.integratedLufs, fromClean.figures.integratedLufs);
    EXPECT_EQ (fromDamaged.figures.loudnessRangeLu, fromClean.figures.loudnessRangeLu);
    EXPECT_EQ (fromDamaged.figures.truePeakDbtp, fromClean.figures.truePeakDbtp);
    EXPECT_EQ (fromDamaged.figures.samplePeakDbfs, fromClean.figures.samplePeakDbfs);
    EXPECT_EQ (fromDamaged.curve, fromClean.curve);
}

TEST (LoudnessAnalysis, GivesTheSameFiguresWhateverTheBlockLength)
{
    // Blocks that split the 100 ms steps anywhere, and the detector's chunks.
    constexpr double rate = 44100.0;
    const auto signal = testspeech::speech (2, rate, 12.0, 0.8, 3);
    const auto whole = analyse (signal, rate, signal[0].size());

    for (const std::size_t blockLength : { (std::size_t) 1, (std::size_t) 7, (std::size_t) 4410, (std::size_t) 4097 })
    {
        SCOPED_TRACE (blockLength);
        const auto blocks = analyse (signal, rate, blockLength);

        // Partial sums of a step add up in another order: equal to rounding.
        EXPECT_NEAR (blocks.figures.integratedLufs, whole.figures.integratedLufs, 1e-9);
        EXPECT_NEAR (blocks.figures.loudnessRangeLu, whole.figures.loudnessRangeLu, 1e-9);
        EXPECT_EQ (blocks.figures.truePeakDbtp, whole.figures.truePeakDbtp);
        EXPECT_EQ (blocks.figures.samplePeakDbfs, whole.figures.samplePeakDbfs);
        expectSameCurve (blocks.curve, { whole.curve.begin(), whole.curve.end() }, curveTolerance);
    }
}

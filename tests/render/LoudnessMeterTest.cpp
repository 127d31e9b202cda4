// The loudness meter against the EBU's own test cases, rebuilt from their
// published definitions (Tech 3341 for loudness and true peak, Tech 3342 for
// loudness range), and at the edges where there is nothing to measure.

#include "EbuCases.h"
#include "LoudnessMeter.h"
#include "TestTones.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <malloc.h>
#include <stdexcept>

namespace
{
using testtones::oneKilohertz;
using testtones::Stretch;

constexpr double ebuRate = 48000.0;

/** Feeds the stretches to a new meter, alternating between interleaved and
    per-channel blocks of an odd length so that both ways in and the joins
    between blocks take part. */
struct Fed
{
    LoudnessMeter::Measurement measurement;
    float samplePeak; // the largest magnitude generated
};

Fed feed (const std::vector<Stretch>& stretches, int numChannels = 2, double sampleRate = ebuRate)
{
    LoudnessMeter meter (numChannels, sampleRate);
    std::vector<float> interleaved;
    bool perChannel = false;

    const auto peak = testtones::generate (stretches, numChannels, sampleRate, 4999,
                                           [&] (const float* const* channels, int channelCount, int numFrames)
                                           {
                                               perChannel = ! perChannel;

                                               if (perChannel)
                                               {
                                                   meter.addChannels (channels, (size_t) numFrames);
                                                   return;
                                               }

                                               interleaved.resize ((size_t) (numFrames * channelCount));

                                               for (int i = 0; i < numFrames; ++i)
                                                   for (int c = 0; c < channelCount; ++c)
                                                       interleaved[(size_t) (i * channelCount + c)] = channels[c][i];

                                               meter.addInterleaved (interleaved.data(), (size_t) numFrames);
                                           });

    return { meter.measure(), peak };
}

/** Whole channels fed as feed() feeds its stretches: blocks of an odd
    length, in turn per channel and interleaved. */
LoudnessMeter::Measurement feedChannels (const std::vector<std::vector<float>>& channels, double sampleRate)
{
    const int numChannels = (int) channels.size();
    LoudnessMeter meter (numChannels, sampleRate);
    std::vector<float> interleaved;
    bool perChannel = false;
    constexpr std::size_t blockLength = 4999;

    for (std::size_t start = 0; start < channels[0].size(); start += blockLength)
    {
        const auto count = std::min (blockLength, channels[0].size() - start);
        perChannel = ! perChannel;

        if (perChannel)
        {
            const float* block[2] = { channels[0].data() + start, channels.back().data() + start };
            meter.addChannels (block, count);
            continue;
        }

        interleaved.resize (count * (std::size_t) numChannels);

        for (std::size_t i = 0; i < count; ++i)
            for (int c = 0; c < numChannels; ++c)
                interleaved[i * (std::size_t) numChannels + (std::size_t) c] = channels[(std::size_t) c][start + i];

        meter.addInterleaved (interleaved.data(), count);
    }

    return meter.measure();
}

double figureOf (const LoudnessMeter::Measurement& measurement, ebucases::Quantity quantity)
{
    switch (quantity)
    {
        case ebucases::Quantity::integrated: return measurement.integratedLufs;
        case ebucases::Quantity::range: return measurement.loudnessRangeLu;
        case ebucases::Quantity::truePeak: return measurement.truePeakDbtp;
        case ebucases::Quantity::maxMomentary: return measurement.maxMomentaryLufs;
        case ebucases::Quantity::maxShortTerm: return measurement.maxShortTermLufs;
    }

    return std::numeric_limits<double>::quiet_NaN();
}

double decibels (float linear)
{
    return 20.0 * std::log10 ((double) linear);
}

using testtones::silence;
} // namespace

TEST (LoudnessMeter, MeetsTheEbuTestCases)
{
    // The table of EBU Tech 3341 and 3342 cases every face of the meter is
    // held to (tests/loudness/ebu-cases.txt), with the tolerances published.
    const auto cases = ebucases::read (ORVANTA_EBU_CASES);
    ASSERT_GE (cases.size(), 20u);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto signal = c.signal();
        const auto measurement = feedChannels (signal, c.sampleRate);

        for (const auto& expected : c.expected)
        {
            const double measured = figureOf (measurement, expected.quantity);
            EXPECT_GE (measured, expected.value - expected.below) << ebucases::nameOf (expected.quantity);
            EXPECT_LE (measured, expected.value + expected.above) << ebucases::nameOf (expected.quantity);

            // Kept in the XML report (--gtest_output=xml) as measured_3341-1_integrated and so on.
            ::testing::Test::RecordProperty ("measured_" + c.name + "_" + ebucases::nameOf (expected.quantity),
                                             std::to_string (measured));
        }

        // Whatever the case is about, the sample peak is the largest sample, and
        // the true peak never below it.
        float generatedPeak = 0.0f;

        for (const auto& channel : signal)
            for (const float sample : channel)
                generatedPeak = std::max (generatedPeak, std::abs (sample));

        EXPECT_NEAR (measurement.samplePeakDbfs, decibels (generatedPeak), 1e-9);
        EXPECT_GE (measurement.truePeakDbtp, measurement.samplePeakDbfs);
    }
}

TEST (LoudnessMeter, ReportsWhatItCannotMeasureAsNoNumber)
{
    const double minusInfinity = -std::numeric_limits<double>::infinity();

    struct Case
    {
        const char* name;
        std::vector<Stretch> signal;
        bool integratedMeasured, rangeMeasured;
        double integratedIfNotMeasured; // NaN: too short; -inf: nothing passed the gates
        double sampleRate = ebuRate;
    };

    // At 11025 Hz the gating's 100 ms steps are 1103 samples, not 1102.5.
    constexpr double oddRate = 11025.0;

    const double nan = std::numeric_limits<double>::quiet_NaN();

    const Case cases[] = {
        { "nothing fed", {}, false, false, nan },
        { "100 ms of tone", { oneKilohertz (0.1, -20.0) }, false, false, nan },
        { "one sample short of a gating block", { oneKilohertz (0.4 - 1.0 / ebuRate, -20.0) }, false, false, nan },
        { "exactly one gating block", { oneKilohertz (0.4, -20.0) }, true, false, nan },
        { "one sample short of a short-term block", { oneKilohertz (3.0 - 1.0 / ebuRate, -20.0) }, true, false, nan },
        { "exactly one short-term block", { oneKilohertz (3.0, -20.0) }, true, true, nan },
        { "one sample short of a short-term block at 11025 Hz", { oneKilohertz (33089 / oddRate, -20.0) }, true, false,
          nan, oddRate },
        { "exactly one short-term block at 11025 Hz", { oneKilohertz (33090 / oddRate, -20.0) }, true, true, nan, oddRate },
        { "5 s of silence", { silence (5.0) }, false, false, minusInfinity },
        { "5 s under the absolute gate", { oneKilohertz (5.0, -75.0) }, false, false, minusInfinity },
        // Each 400 ms block of the tone passes the -70 LUFS gate, but no 3 s
        // stretch holding it does: a range of nothing, which is not 0 LU.
        { "a short quiet sound in silence", { silence (3.6), oneKilohertz (0.4, -66.0) }, true, false, nan },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto measurement = feed (c.signal, 2, c.sampleRate).measurement;

        EXPECT_EQ (LoudnessMeter::Measurement::isMeasured (measurement.integratedLufs), c.integratedMeasured)
            << measurement.integratedLufs;
        EXPECT_EQ (LoudnessMeter::Measurement::isMeasured (measurement.loudnessRangeLu), c.rangeMeasured)
            << measurement.loudnessRangeLu;

        if (! c.integratedMeasured && std::isnan (c.integratedIfNotMeasured))
        {
            EXPECT_TRUE (std::isnan (measurement.integratedLufs)) << measurement.integratedLufs;
        }
        else if (! c.integratedMeasured)
        {
            EXPECT_EQ (measurement.integratedLufs, minusInfinity);
        }

        // Peaks are measured from the first sample on; silence has none.
        const bool silent = c.signal.empty() || c.signal.back().amplitude == 0.0;
        EXPECT_EQ (LoudnessMeter::Measurement::isMeasured (measurement.samplePeakDbfs), ! silent);
        EXPECT_EQ (LoudnessMeter::Measurement::isMeasured (measurement.truePeakDbtp), ! silent);
    }
}

TEST (LoudnessMeter, CountsAMonoSignalAsOneChannel)
{
    const std::vector<Stretch> tone { oneKilohertz (10.0, -23.0) };

    const auto mono = feed (tone, 1).measurement;
    const auto stereo = feed (tone, 2).measurement;

    // BS.1770 sums the channels' power: the same tone in one channel instead of
    // two is 3 dB quieter. Counted as dual mono it would measure as stereo.
    EXPECT_NEAR (mono.integratedLufs, stereo.integratedLufs - 10.0 * std::log10 (2.0), 0.1);
    EXPECT_NEAR (mono.integratedLufs, -26.0, 0.1);
    EXPECT_EQ (mono.truePeakDbtp, stereo.truePeakDbtp);
    EXPECT_EQ (mono.samplePeakDbfs, stereo.samplePeakDbfs);

    // A mono file measures as a stereo file with that channel on the left and
    // silence on the right.
    LoudnessMeter leftOnly (2, ebuRate);
    std::vector<float> silence (4800, 0.0f);
    testtones::generate (tone, 1, ebuRate, 4800,
                         [&] (const float* const* channels, int, int numFrames)
                         {
                             const float* pair[] = { channels[0], silence.data() };
                             leftOnly.addChannels (pair, (size_t) numFrames);
                         });
    EXPECT_EQ (mono.integratedLufs, leftOnly.measure().integratedLufs);
}

TEST (LoudnessMeter, GivesTheSameWhateverTheBlocksAndLayout)
{
    // Levels that change, so that gating and range have something to do, at a
    // rate whose 100 ms is a whole number of samples and at one whose is not.
    const std::vector<Stretch> signal { oneKilohertz (2.3, -30.0), { 3.1, 3150.0, 0.7, 30.0 }, oneKilohertz (2.0, -45.0) };

    for (const double rate : { 44100.0, 11025.0 })
    {
        SCOPED_TRACE (rate);

        // All at once, interleaved.
        std::vector<float> whole;
        testtones::generate (signal, 2, rate, 1 << 20,
                             [&] (const float* const* channels, int, int numFrames)
                             {
                                 for (int i = 0; i < numFrames; ++i)
                                 {
                                     whole.push_back (channels[0][i]);
                                     whole.push_back (channels[1][i]);
                                 }
                             });
        LoudnessMeter once (2, rate);
        once.addInterleaved (whole.data(), whole.size() / 2);
        const auto expected = once.measure();

        auto expectSame = [&expected] (const LoudnessMeter::Measurement& m)
        {
            EXPECT_EQ (m.integratedLufs, expected.integratedLufs);
            EXPECT_EQ (m.loudnessRangeLu, expected.loudnessRangeLu);
            EXPECT_EQ (m.truePeakDbtp, expected.truePeakDbtp);
            EXPECT_EQ (m.samplePeakDbfs, expected.samplePeakDbfs);
        };

        expectSame (feed (signal, 2, rate).measurement); // blocks of 4999, both layouts in turn

        for (const int blockSize : { 1, 7, 4096, 4097, 100000 })
        {
            SCOPED_TRACE (blockSize);
            LoudnessMeter blocks (2, rate);
            testtones::generate (signal, 2, rate, blockSize,
                                 [&] (const float* const* channels, int, int numFrames)
                                 { blocks.addChannels (channels, (size_t) numFrames); });
            expectSame (blocks.measure());
        }

        EXPECT_TRUE (LoudnessMeter::Measurement::isMeasured (expected.loudnessRangeLu));
    }
}

TEST (LoudnessMeter, MeasuresSamplesThatAreNoNumberAsSilence)
{
    const std::vector<Stretch> tone { oneKilohertz (6.0, -20.0) };
    const int damaged = 96000;

    auto measureWith = [&] (float replacement)
    {
        LoudnessMeter meter (2, ebuRate);
        int position = 0;
        testtones::generate (tone, 2, ebuRate, 1000,
                             [&] (const float* const* channels, int, int numFrames)
                             {
                                 std::vector<float> left (channels[0], channels[0] + numFrames);
                                 std::vector<float> right (channels[1], channels[1] + numFrames);

                                 if (damaged >= position && damaged < position + numFrames)
                                 {
                                     left[(size_t) (damaged - position)] = replacement;
                                     right[(size_t) (damaged - position + 1)] = -replacement;
                                 }

                                 const float* pair[] = { left.data(), right.data() };
                                 meter.addChannels (pair, (size_t) numFrames);
                                 position += numFrames;
                             });
        return meter.measure();
    };

    const auto zeroed = measureWith (0.0f);

    for (const float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
    {
        SCOPED_TRACE (bad);
        const auto measured = measureWith (bad);
        EXPECT_EQ (measured.integratedLufs, zeroed.integratedLufs);
        EXPECT_EQ (measured.loudnessRangeLu, zeroed.loudnessRangeLu);
        EXPECT_EQ (measured.truePeakDbtp, zeroed.truePeakDbtp);
        EXPECT_EQ (measured.samplePeakDbfs, zeroed.samplePeakDbfs);
    }

    EXPECT_NEAR (zeroed.integratedLufs, -20.0, 0.1);
}

TEST (LoudnessMeter, RefusesWhatItCannotMeasure)
{
    struct Case
    {
        int numChannels;
        double sampleRate;
        const char* refusal; // empty: measured
    };

    const Case cases[] = {
        { 1, 8000.0, "" },
        { 2, 48000.0, "" },
        { 2, 2822400.0, "" },
        { 0, 48000.0, "not in 0 channels" },
        { 3, 48000.0, "not in 3 channels" },
        { 2, 7999.0, "not at 7999 Hz" },
        { 1, 2822401.0, "not at 2822401 Hz" },
        { 2, std::numeric_limits<double>::quiet_NaN(), "not at nan Hz" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.numChannels) + " channels at " + std::to_string (c.sampleRate) + " Hz");
        const auto refusal = LoudnessMeter::checkFormat (c.numChannels, c.sampleRate);

        if (*c.refusal == '\0')
        {
            EXPECT_EQ (refusal, "");
            continue;
        }

        EXPECT_NE (refusal.find (c.refusal), std::string::npos) << refusal;
        EXPECT_THROW (LoudnessMeter (c.numChannels, c.sampleRate), std::invalid_argument);
    }
}

// GCC names the sanitizers with macros, clang through __has_feature.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    #define ORVANTA_SANITIZED_ALLOCATOR 1
#elif defined(__has_feature)
    #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
        #define ORVANTA_SANITIZED_ALLOCATOR 1
    #endif
#endif

TEST (LoudnessMeter, KeepsItsMemoryWhateverTheLength)
{
#if defined(ORVANTA_SANITIZED_ALLOCATOR)
    GTEST_SKIP() << "the sanitizers' allocators do not report to mallinfo2";
#else
    // A list of gating blocks would grow by one entry every 100 ms above the
    // gate: some 200 kB over the ten minutes below.
    constexpr double rate = 8000.0;
    LoudnessMeter meter (2, rate);
    const std::vector<Stretch> minute { oneKilohertz (60.0, -23.0) };
    auto feedMinute = [&]
    {
        testtones::generate (minute, 2, rate, 8000,
                             [&] (const float* const* channels, int, int numFrames)
                             { meter.addChannels (channels, (size_t) numFrames); });
    };

    feedMinute();
    const auto before = mallinfo2().uordblks;

    for (int i = 0; i < 10; ++i)
        feedMinute();

    const auto after = mallinfo2().uordblks;
    EXPECT_LT (after, before + 64 * 1024) << "grew from " << before << " to " << after << " bytes";
    EXPECT_NEAR (meter.measure().integratedLufs, -23.0, 0.1);
#endif
}

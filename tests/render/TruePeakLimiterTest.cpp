// The true-peak limiter on its own, its detector, LevelCorrection (gain,
// limiter and the delay taken out) as the renderer uses it, and the forecast of
// what it takes of the loudness. Peaks are measured independently, by
// libebur128 through LoudnessMeter.

#include "FloatSpool.h"
#include "LevelCorrection.h"
#include "IntegratedLoudness.h"
#include "LimitedEnergy.h"
#include "LoudnessForecast.h"
#include "LoudnessMeter.h"
#include "PeakReadings.h"
#include "SpoolFile.h"
#include "TargetForecast.h"
#include "YieldingThreads.h"
#include "TestSpeech.h"
#include "TruePeakLimiter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace
{
using Signal = std::vector<std::vector<float>>;

const double pi = std::acos (-1.0);
const double ceilingDb = -1.0;
// The ceiling as a linear peak, about 0.891, given to every limiter and LevelCorrection below;
// results are checked in dBTP against ceilingDb itself.
const float ceiling = (float) std::pow (10.0, ceilingDb / 20.0);

// A gain of 0.5 gives about -6.02, and 0 gives minus infinity.
double decibels (double linear)
{
    return 20.0 * std::log10 (linear);
}

// Fills channel 0 completely before channel 1, calling sample (index, channel) once per sample, so
// a lambda that draws from a random generator gives each channel different numbers; the length is
// seconds times rate, rounded.
Signal generate (int numChannels, double sampleRate, double seconds, const std::function<float (long, int)>& sample)
{
    Signal signal ((size_t) numChannels, std::vector<float> ((size_t) std::llround (seconds * sampleRate)));

    for (int channel = 0; channel < numChannels; ++channel)
        for (size_t i = 0; i < signal[(size_t) channel].size(); ++i)
            signal[(size_t) channel][i] = sample ((long) i, channel);

    return signal;
}

/** Inputs no programme should be, each far over the ceiling. */
struct Hostile
{
    const char* name;
    // Builds the signal on demand for a channel count and rate, so each case is made afresh for
    // every combination tested.
    std::function<Signal (int numChannels, double sampleRate)> make;
};

// Every entry lasts 1.5 s; the first test asserts that each one's true peak is more than 3 dB over
// the ceiling before limiting it.
std::vector<Hostile> hostileInputs()
{
    constexpr double seconds = 1.5;

    auto noise = [] (double sigma, unsigned seed)
    {
        // Each call seeds its own generator, so the same seed gives the same noise at every rate
        // and channel count.
        return [sigma, seed] (int numChannels, double sampleRate)
        {
            std::mt19937 random (seed);
            std::normal_distribution<double> gauss (0.0, sigma);
            return generate (numChannels, sampleRate, seconds, [&] (long, int) { return (float) gauss (random); });
        };
    };

    return {
        { "quarter-rate tone at 45 degrees, 6 dB over full scale",
          [] (int c, double rate) { return testspeech::quarterRateTone (c, rate, seconds, 2.0); } },
        { "full-band noise, peaks 26 dB over", noise (4.0, 1) },
        { "random full-scale steps",
          [] (int c, double rate)
          {
              // Each sample is +3 or -3 from one random bit, about 9.5 dB over full scale, with
              // jumps of up to 6 between neighbours.
              std::mt19937 random (2);
              return generate (c, rate, seconds, [&] (long, int) { return (random() & 1) != 0 ? 3.0f : -3.0f; });
          } },
        { "tone at 0.49 of the rate",
          [] (int c, double rate)
          { return generate (c, rate, seconds, [] (long i, int ch) { return (float) (3.0 * std::sin (2.0 * pi * 0.49 * (double) i + ch)); }); } },
        { "sweep up to the Nyquist frequency",
          [] (int c, double rate)
          {
              // A linear chirp: the phase 2 pi (20 t + rate / (4 seconds) t^2) has the frequency
              // 20 + rate t / (2 seconds), which is 20 Hz at the start and rate / 2 + 20 Hz after
              // 1.5 s.
              return generate (c, rate, seconds,
                               [rate] (long i, int)
                               {
                                   const double t = (double) i / rate;
                                   return (float) (2.5 * std::sin (2.0 * pi * (20.0 * t + rate / 4.0 / seconds * t * t)));
                               });
          } },
        { "clicks on a quiet bed", [] (int c, double rate) { return testspeech::clicksOnBed (c, rate, seconds, 0.01, 8.0, 3); } },
        { "square wave", [] (int c, double rate)
          { return generate (c, rate, seconds, [rate] (long i, int) { return std::fmod ((double) i * 110.0 / rate, 1.0) < 0.5 ? 2.0f : -2.0f; }); } },
        { "speech 12 dB over", [] (int c, double rate) { return testspeech::speech (c, rate, seconds, 4.0, 4); } },
        { "noise bursts 18 dB over",
          [] (int c, double rate)
          {
              std::mt19937 random (5);
              std::uniform_real_distribution<double> uniform (-1.0, 1.0);
              // Blocks of 2000 samples at up to 8 alternate with four quiet ones at up to 0.05: (i
              // / 2000) % 5 is 0 for samples 0 to 1999, 10000 to 11999 and so on.
              return generate (c, rate, seconds,
                               [&] (long i, int) { return (float) ((i / 2000) % 5 == 0 ? 8.0 : 0.05) * (float) uniform (random); });
          } },
    };
}

// The rates every limiter test runs at; the detector test adds 192 kHz.
const double sampleRates[] = { 44100.0, 48000.0, 96000.0 };

struct Limited
{
    // The input after processing in place, with the limiter's delay at its start.
    Signal output;
    // The gain the limiter reports for each frame.
    std::vector<float> gains;
    int latency = 0;
    bool hasLimited = false;
    double largestStep = 0.0; // the limiter's own bound
    double lowestGain = 0.0;  // as the limiter tells it
};

/** Runs a whole signal through a fresh limiter in blocks of `blockSize`. */
Limited limit (Signal signal, double sampleRate, int blockSize = 512)
{
    TruePeakLimiter limiter;
    // Prepared with the real channel count; process below always gets two pointers.
    limiter.prepare (sampleRate, (int) signal.size(), ceiling);

    Limited result;
    // The length of channel 0; every channel must be at least this long.
    const auto length = signal[0].size();
    result.gains.resize (length);

    for (size_t done = 0; done < length; done += (size_t) blockSize)
    {
        // The last block is shorter when the length is no multiple of blockSize, so blocks of any
        // size cover exactly the whole signal.
        const auto count = std::min ((size_t) blockSize, length - done);
        // For a mono signal back() is channel 0, so both entries point at the same data.
        float* channels[2] = { signal[0].data() + done, signal.back().data() + done };
        // Processes in place and writes this block's gains at the same offset in result.gains.
        limiter.process (channels, (int) count, result.gains.data() + done);
    }

    // The processed samples; the signal was taken by value, so the caller's copy is untouched.
    result.output = std::move (signal);
    // Read after all blocks, as are the reports below, so they cover the whole run.
    result.latency = limiter.getLatencySamples();
    result.hasLimited = limiter.hasLimited();
    result.largestStep = limiter.getLargestGainStep();
    result.lowestGain = limiter.getLowestGain();
    return result;
}

LoudnessMeter::Measurement measure (const Signal& signal, double sampleRate)
{
    LoudnessMeter meter ((int) signal.size(), sampleRate);
    // The same two-pointer form as limit, with the meter built for the true channel count.
    const float* channels[2] = { signal[0].data(), signal.back().data() };
    meter.addChannels (channels, signal[0].size());
    return meter.measure();
}
} // namespace

// Nine hostile inputs at three rates, mono and stereo: 54 runs, each checked by an independent
// meter.
TEST (TruePeakLimiter, HoldsTheTruePeakAtOrBelowTheCeilingWhateverTheInput)
{
    for (const auto& input : hostileInputs())
    {
        for (const double rate : sampleRates)
        {
            for (const int numChannels : { 1, 2 })
            {
                SCOPED_TRACE (std::string (input.name) + " at " + std::to_string ((int) rate) + " Hz, "
                              + std::to_string (numChannels) + " channel(s)");
                const auto signal = input.make (numChannels, rate);
                // Guards the premise: an input within 3 dB of the ceiling would prove little.
                ASSERT_GT (measure (signal, rate).truePeakDbtp, ceilingDb + 3.0) << "not hostile";

                const auto limited = limit (signal, rate);
                EXPECT_LE (measure (limited.output, rate).truePeakDbtp, ceilingDb);
            }
        }
    }
}

TEST (TruePeakLimiter, HoldsTheCeilingAfterAnyAmountOfGain)
{
    // Bursts of noise between silences, brought up by 40 to 300 dB and limited
    // by as much: a running sum of the ramp's gains that held gains near 1 has
    // lost the precision of gains of 1e-12 and less.
    constexpr double rate = 48000.0;

    // Gains of 40, 120, 240 and 300 dB on noise with a standard deviation of 0.3.
    for (const double gain : { 1.0e2, 1.0e6, 1.0e12, 1.0e15 })
    {
        SCOPED_TRACE (gain);
        std::mt19937 random (9);
        std::normal_distribution<double> gauss (0.0, 0.3 * gain);
        // Tenths of a second (4800 samples) alternate, silence first: samples 4800 to 9599 are
        // noise, then comes silence, giving five bursts in the second.
        const auto signal = generate (2, rate, 1.0, [&] (long i, int) { return (i / 4800) % 2 == 1 ? (float) gauss (random) : 0.0f; });
        EXPECT_LE (measure (limit (signal, rate).output, rate).truePeakDbtp, ceilingDb);
    }
}

TEST (TruePeakLimiter, NeverChangesTheGainByMoreThanItsBoundFromOneSampleToTheNext)
{
    for (const auto& input : hostileInputs())
    {
        for (const double rate : sampleRates)
        {
            SCOPED_TRACE (std::string (input.name) + " at " + std::to_string ((int) rate) + " Hz");
            // Stereo only, at each rate.
            const auto limited = limit (input.make (2, rate), rate);

            // 1 / 3 ms of samples: 1/132 at 44.1 kHz, 1/144 at 48 kHz.
            EXPECT_EQ (limited.largestStep, 1.0 / std::round (0.003 * rate));

            double largest = 0.0;

            for (size_t i = 1; i < limited.gains.size(); ++i)
                largest = std::max (largest, (double) std::abs (limited.gains[i] - limited.gains[i - 1]));

            // The 1e-6 allows for the gains being floats while the bound is a double.
            EXPECT_LE (largest, limited.largestStep + 1e-6);
            // Checks that the bound was exercised: a limiter whose gain never fell below 0.7 would
            // meet it trivially.
            EXPECT_LT (*std::min_element (limited.gains.begin(), limited.gains.end()), 0.7f) << "never limited";
        }
    }
}

TEST (TruePeakLimiter, PassesASignalUnderTheCeilingUnchangedOnlyDelayed)
{
    for (const double rate : sampleRates)
    {
        SCOPED_TRACE (rate);
        // Peaks at -3 dBFS, some 2 dB under the ceiling.
        const auto signal = testspeech::speech (2, rate, 3.0, 0.7, 6);
        // Requires 2 dB of headroom to the ceiling, so that no sample may be touched.
        ASSERT_LT (measure (signal, rate).truePeakDbtp, ceilingDb - 1.0);

        // Blocks of 333 leave a short last block and put boundaries at odd places, which must not
        // change a single sample.
        const auto limited = limit (signal, rate, 333);
        EXPECT_FALSE (limited.hasLimited);
        // Exact equality: an unlimited gain must be 1, not nearly 1.
        EXPECT_TRUE (std::all_of (limited.gains.begin(), limited.gains.end(), [] (float g) { return g == 1.0f; }));

        // The input samples that have come out by the end; the last latency samples are still
        // inside the limiter.
        const auto shown = signal[0].size() - (size_t) limited.latency;

        for (size_t channel = 0; channel < 2; ++channel)
        {
            // A bitwise comparison, so passing through must not even round.
            EXPECT_EQ (std::memcmp (limited.output[channel].data() + limited.latency, signal[channel].data(),
                                    shown * sizeof (float)),
                       0);
            // The delay line starts silent, so the first latency outputs are zero.
            EXPECT_TRUE (std::all_of (limited.output[channel].begin(), limited.output[channel].begin() + limited.latency,
                                      [] (float s) { return s == 0.0f; }));
        }
    }
}

TEST (TruePeakLimiter, ReturnsToAGainOfExactlyOneAfterLimiting)
{
    constexpr double rate = 48000.0;
    // 24000 samples at 48 kHz.
    const auto loud = (size_t) (0.5 * rate);

    // Half a second of a tone 6 dB over, then a quiet one.
    auto signal = generate (2, rate, 5.0,
                            [&] (long i, int) { return (float) (((size_t) i < loud ? 2.0 : 0.1) * std::sin (0.05 * (double) i)); });
    // The tone at amplitude 2 is limited, while at 0.1 it is far under the ceiling.
    const auto limited = limit (signal, rate);
    EXPECT_TRUE (limited.hasLimited);

    // From 3.5 s on: a gain of exactly 1 and the input itself.
    const auto settled = (size_t) (3.5 * rate);
    // The gain must be back at exactly 1 three seconds after the loud part ends.
    EXPECT_TRUE (std::all_of (limited.gains.begin() + (long) settled, limited.gains.end(), [] (float g) { return g == 1.0f; }));

    // Once the gain is 1, output i is input i - latency, compared exactly.
    for (size_t i = settled; i < signal[0].size(); ++i)
        ASSERT_EQ (limited.output[0][i], signal[0][i - (size_t) limited.latency]) << i;
}

TEST (TruePeakLimiter, TellsTheLowestGainItApplied)
{
    constexpr double rate = 48000.0;

    // A second of a tone whose peaks reach 12 dB over the ceiling, between
    // quiet ones, and speech that never comes near it.
    const double over = std::pow (10.0, 12.0 / 20.0) * ceiling;
    // Samples 48000 to 95999 reach about 3.55 (12 dB over 0.891), the rest 0.1.
    const auto tone = generate (2, rate, 3.0, [over] (long i, int)
                                { return (float) ((i >= 48000 && i < 96000 ? over : 0.1) * std::sin (0.05 * (double) i)); });
    // Peaks at 0.7, some 2 dB under the ceiling.
    const auto quiet = testspeech::speech (2, rate, 2.0, 0.7, 3);

    const auto limited = limit (tone, rate);
    // The reported lowest gain, narrowed to float, must be exactly the least per-sample gain.
    EXPECT_EQ ((float) limited.lowestGain, *std::min_element (limited.gains.begin(), limited.gains.end()));
    // A 12 dB overshoot needs 12 dB of reduction plus the limiter's margin, to within 0.05 dB.
    EXPECT_NEAR (-decibels (limited.lowestGain), 12.0 + TruePeakLimiter::safetyMarginDb, 0.05);

    // Never limited, so the lowest gain stays at its starting value of 1.
    EXPECT_EQ (limit (quiet, rate).lowestGain, 1.0);

    // Back to 1 after a reset, as the rest of the limiter's state.
    TruePeakLimiter limiter;
    limiter.prepare (rate, 2, ceiling);
    auto copy = tone;
    float* channels[2] = { copy[0].data(), copy[1].data() };
    // The whole three seconds in one block, without asking for per-sample gains.
    limiter.process (channels, (int) copy[0].size());
    // Confirms that limiting happened, so that reset has something to undo.
    ASSERT_LT (limiter.getLowestGain(), 0.5);
    limiter.reset();
    EXPECT_EQ (limiter.getLowestGain(), 1.0);
}

TEST (TruePeakLimiter, TurnsSilenceIntoSilence)
{
    // 20000 samples make 312 blocks of 64 with 32 over, and four blocks of 4096 with 3616 over.
    for (const int blockSize : { 1, 64, 4096 })
    {
        SCOPED_TRACE (blockSize);
        const auto limited = limit (Signal (2, std::vector<float> (20000)), 44100.0, blockSize);
        EXPECT_FALSE (limited.hasLimited);

        for (const auto& channel : limited.output)
            EXPECT_TRUE (std::all_of (channel.begin(), channel.end(), [] (float s) { return s == 0.0f; }));
    }
}

TEST (TruePeakLimiter, ReleasesQuicklyAfterAnIsolatedPeakAndSlowlyAfterDenseLimiting)
{
    constexpr double rate = 48000.0;

    // Samples from the gain's lowest point until it has come back 63 % of the
    // way to 1 (one time constant of the release).
    auto releaseTime = [] (const std::vector<float>& gains, size_t from)
    {
        // The least gain from `from` on; min_element gives the first of several equal minima.
        const auto lowest = std::min_element (gains.begin() + (long) from, gains.end());
        // 63.2 % of the way back, 1 - 1/e: from a low of 0.25 the goal is 0.25 + 0.632 x 0.75,
        // about 0.724.
        const float goal = *lowest + 0.632f * (1.0f - *lowest);
        const auto back = std::find_if (lowest, gains.end(), [goal] (float g) { return g >= goal; });
        // Counted from the first sample that rises above the minimum, not from the minimum itself,
        // so time held at the lowest gain does not count as release.
        return (double) (back - std::find_if (lowest, gains.end(), [lowest] (float g) { return g > *lowest; })) / rate;
    };

    // One click, 12 dB over, in silence.
    auto click = generate (1, rate, 1.0, [] (long i, int) { return i == 4800 ? 4.0f : 0.0f; });
    const double isolated = releaseTime (limit (click, rate).gains, 0);

    // Two seconds of peaks every 20 ms (a syllable's rate and faster), then one
    // last click and silence.
    auto dense = generate (1, rate, 3.0, [] (long i, int) { return i < 96000 ? (i % 960 == 0 ? 4.0f : 0.0f) : (i == 96000 ? 4.0f : 0.0f); });
    // Searching from 96000 picks out the release after that last click.
    const double sustained = releaseTime (limit (dense, rate).gains, 96000);

    // Dense limiting ten seconds of silence ago is forgotten, however long
    // the gain has rested at 1: the next click is released as an isolated one.
    constexpr long restEnd = 96000 + 480000;
    auto rested = generate (1, rate, 13.0, [] (long i, int) { return (i < 96000 && i % 960 == 0) || i == restEnd ? 4.0f : 0.0f; });
    // The same measurement on the click after the rest, at 12 s in a 13 s signal.
    const double afterRest = releaseTime (limit (rested, rate).gains, (size_t) restEnd);

    // The isolated release must lie between 40 and 65 ms, the dense one between 120 and 210 ms.
    EXPECT_GT (isolated, 0.04);
    EXPECT_LT (isolated, 0.065);
    EXPECT_GT (sustained, 0.12);
    EXPECT_LT (sustained, 0.21);
    // Within 1 ms of the isolated release, so the long rest must leave no trace of the dense
    // limiting.
    EXPECT_NEAR (afterRest, isolated, 0.001);
    // Stored in the test report, not checked.
    RecordProperty ("release_isolated_ms", std::to_string (isolated * 1000.0));
    RecordProperty ("release_dense_ms", std::to_string (sustained * 1000.0));
}

TEST (TruePeakDetector, ReadsThePeakBetweenSamples)
{
    struct Case
    {
        const char* name;
        double frequency; // of the sample rate
        double phase;     // of the first sample, radians
        double truePeak;  // of the continuous signal, amplitude 1
    };

    // A quarter-rate tone 45 degrees off its peaks never has a sample above
    // 1 / sqrt 2; a 1 kHz tone at 48 kHz has samples within 0.01 dB of its peak.
    const Case cases[] = {
        { "quarter rate, 45 degrees", 0.25, pi / 4.0, 1.0 },
        { "1 kHz at 48 kHz", 1000.0 / 48000.0, 0.3, 1.0 },
        { "an eighth of the rate, 22.5 degrees", 0.125, pi / 8.0, 1.0 },
    };

    // The frequencies are fractions of the rate, so the 1 kHz case is 1 kHz only at 48 kHz and
    // about 919 Hz at 44.1 kHz.
    for (const double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE (std::string (c.name) + " at " + std::to_string ((int) rate));
            // 4800 samples make 15 blocks of 301 and a last one of 285.
            std::vector<float> tone (4800), peaks (tone.size());

            for (size_t i = 0; i < tone.size(); ++i)
                tone[i] = (float) std::sin (2.0 * pi * c.frequency * (double) i + c.phase);

            // In blocks of an odd length, so that the detector's own chunks and
            // the blocks fall out of step.
            TruePeakDetector detector;
            detector.prepare (1, rate);

            for (size_t done = 0; done < tone.size(); done += 301)
            {
                const float* channels[1] = { tone.data() + done };
                // One reading per sample of the block, written at the same offset in peaks.
                detector.process (channels, (int) std::min<size_t> (301, tone.size() - done), peaks.data() + done);
            }

            // The tone's abrupt start rings in any interpolator: only whole
            // windows of tone count.
            const float highest = *std::max_element (peaks.begin() + 2 * TruePeakDetector::windowLength, peaks.end());
            // The sample of largest magnitude, compared by absolute value so that negative peaks
            // count.
            const float highestSample = *std::max_element (tone.begin(), tone.end(), [] (float a, float b) { return std::abs (a) < std::abs (b); });

            // Within 0.02 dB of the continuous peak of 1, that is 0 dB.
            EXPECT_NEAR (decibels (highest), decibels (c.truePeak), 0.02);
            // An interpolated reading must never be lower than a sample it has seen.
            EXPECT_GE (highest, std::abs (highestSample));
        }
    }
}

TEST (LevelCorrection, KeepsEverySampleInPlaceAndTheLengthTheSame)
{
    constexpr double rate = 48000.0;

    struct Case
    {
        const char* name;
        float gain;
        double peak; // of the input, before the gain
    };

    // Quiet: the gain alone. Loud: the limiter works on most peaks.
    const Case cases[] = { { "under the ceiling", 0.5f, 0.9 }, { "limited", 4.0f, 0.9 } };

    for (const auto& c : cases)
    {
        // Zero and one sample, a length shorter than the limiter's delay, and one long enough to
        // limit.
        for (const int length : { 0, 1, 50, 30000 })
        {
            // Blocks of 1 and 7 spread the delay over many calls, and 4096 is longer than every
            // length but 30000.
            for (const int blockSize : { 1, 7, 512, 4096 })
            {
                SCOPED_TRACE (std::string (c.name) + ", " + std::to_string (length) + " samples in blocks of "
                              + std::to_string (blockSize));
                // A zero length makes two empty channels without calling speech.
                const auto input = length > 0 ? testspeech::speech (2, rate, length / rate, c.peak, 7)
                                              : Signal (2, std::vector<float>());
                // The total length is given up front as the last argument.
                LevelCorrection level (2, rate, c.gain, ceiling, length);
                // One block of scratch space; process and flush both leave their output in it.
                juce::AudioBuffer<float> buffer (2, blockSize);
                Signal output (2);

                // Appends span.count frames from span.start of the buffer, as process or flush
                // reports them; because of the delay, early spans hold fewer frames than the
                // block.
                auto keep = [&] (LevelCorrection::Span span)
                {
                    for (int channel = 0; channel < 2; ++channel)
                        output[(size_t) channel].insert (output[(size_t) channel].end(),
                                                         buffer.getReadPointer (channel, span.start),
                                                         buffer.getReadPointer (channel, span.start) + span.count);
                };

                for (int done = 0; done < length; done += blockSize)
                {
                    const int count = std::min (blockSize, length - done);

                    for (int channel = 0; channel < 2; ++channel)
                        buffer.copyFrom (channel, 0, input[(size_t) channel].data() + done, count);

                    // The buffer holds the input block, and process leaves the corrected audio in
                    // it and returns the part that is ready.
                    keep (level.process (buffer.getArrayOfWritePointers(), count));
                }

                // Drains the delayed samples one buffer at a time until flush returns an empty
                // span.
                for (auto span = level.flush (buffer.getArrayOfWritePointers(), buffer.getNumSamples()); span.count > 0; span = level.flush (buffer.getArrayOfWritePointers(), buffer.getNumSamples()))
                    keep (span);

                // Exactly the input length comes out, with no delay left in and nothing lost.
                ASSERT_EQ (output[0].size(), (size_t) length);

                for (size_t channel = 0; channel < 2; ++channel)
                {
                    for (size_t i = 0; i < (size_t) length; ++i)
                    {
                        const float scaled = input[channel][i] * c.gain;

                        // Unlimited, each sample is the input's times the gain;
                        // limited, it is that times a gain in (0, 1], which a
                        // shift of even one sample would contradict.
                        if (! level.hasLimited())
                        {
                            ASSERT_EQ (output[channel][i], scaled) << i;
                        }
                        else
                        {
                            // A zero input must stay zero; otherwise the ratio must be positive
                            // and at most 1, which also rules out a flip of sign.
                            ASSERT_TRUE (scaled == 0.0f ? output[channel][i] == 0.0f
                                                        : output[channel][i] / scaled > 0.0f && output[channel][i] / scaled <= 1.0f)
                                << i << ": " << output[channel][i] << " from " << scaled;
                        }
                    }
                }

                // Only the long loud case is required to have limited.
                if (std::string (c.name) == "limited" && length == 30000)
                {
                    EXPECT_TRUE (level.hasLimited());
                }
            }
        }
    }
}

TEST (LevelCorrection, TakesSamplesThatAreNoNumberAsSilence)
{
    // NaN, +inf and -inf at samples 1000 to 1002, and 0.25 at 1003, in an otherwise silent buffer.
    const float values[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity(), 0.25f };
    juce::AudioBuffer<float> buffer (1, 4096);
    buffer.clear();

    for (int i = 0; i < 4; ++i)
        buffer.setSample (0, 1000 + i, values[i]);

    // A gain of 2, so 0.25 must come out as 0.5, far under the ceiling.
    LevelCorrection level (1, 48000.0, 2.0f, ceiling, 4096);
    // The whole buffer in one call; the flushes below return the delayed rest.
    auto span = level.process (buffer.getArrayOfWritePointers(), 4096);
    std::vector<float> output (buffer.getReadPointer (0, span.start), buffer.getReadPointer (0, span.start) + span.count);

    for (span = level.flush (buffer.getArrayOfWritePointers(), buffer.getNumSamples()); span.count > 0; span = level.flush (buffer.getArrayOfWritePointers(), buffer.getNumSamples()))
        output.insert (output.end(), buffer.getReadPointer (0, span.start), buffer.getReadPointer (0, span.start) + span.count);

    ASSERT_EQ (output.size(), 4096u);
    EXPECT_EQ (output[1000], 0.0f);
    EXPECT_EQ (output[1001], 0.0f);
    EXPECT_EQ (output[1002], 0.0f);
    EXPECT_EQ (output[1003], 0.5f);
    // Infinite input must not count as a peak and set off limiting.
    EXPECT_FALSE (level.hasLimited());
}

namespace
{
/** A signal through a LevelCorrection in blocks, with the limiter's detector
    readings taken beforehand (PeakReadings) when asked for. */
struct Corrected
{
    Signal output;
    // Readings stay all zero, and the tail stays empty, when none were taken.
    std::vector<float> readings, tail; // when taken
};

Corrected correct (const Signal& input, double rate, float gain, int blockSize, bool withReadings)
{
    const auto length = (int) input[0].size();
    std::vector<float> readings ((size_t) length);
    std::vector<float> tail;

    if (withReadings)
    {
        // Reads the peaks of the input before any gain, in the same blocks as the correction
        // below.
        PeakReadings peaks (2, rate, blockSize);

        for (int done = 0; done < length; done += blockSize)
        {
            const float* channels[2] = { input[0].data() + done, input[1].data() + done };
            peaks.read (channels, std::min (blockSize, length - done), readings.data() + done);
        }

        // The readings past the last sample, handed to LevelCorrection along with the rest.
        tail = peaks.readTail();
    }

    // The tail is empty when no readings were taken.
    LevelCorrection level (2, rate, gain, ceiling, length, tail);
    juce::AudioBuffer<float> buffer (2, blockSize);
    Corrected result { Signal (2), readings, tail };

    auto keep = [&] (LevelCorrection::Span span)
    {
        for (int channel = 0; channel < 2; ++channel)
            result.output[(size_t) channel].insert (result.output[(size_t) channel].end(),
                                                    buffer.getReadPointer (channel, span.start),
                                                    buffer.getReadPointer (channel, span.start) + span.count);
    };

    for (int done = 0; done < length; done += blockSize)
    {
        const int count = std::min (blockSize, length - done);

        for (int channel = 0; channel < 2; ++channel)
            buffer.copyFrom (channel, 0, input[(size_t) channel].data() + done, count);

        // The reading overload gets this block's readings, which were taken at gain 1.
        keep (withReadings ? level.process (buffer.getArrayOfWritePointers(), count, readings.data() + done)
                                  : level.process (buffer.getArrayOfWritePointers(), count));
    }

    for (auto span = level.flush (buffer.getArrayOfWritePointers(), buffer.getNumSamples()); span.count > 0; span = level.flush (buffer.getArrayOfWritePointers(), buffer.getNumSamples()))
        keep (span);

    return result;
}

/** The audio followed by its readings in a spool, as the renderer spools
    them; removed when done. */
struct TemporarySpool
{
    // A fresh temporary file whose name starts from spool; the destructor deletes it.
    TemporarySpool (const Signal& input, const std::vector<float>& readings) : file (juce::File::createTempFile ("spool"))
    {
        // Three channels for the whole length: two of audio, then the readings.
        FloatSpool::Writer spool (file, 3, (int) input[0].size());
        juce::AudioBuffer<float> frames (3, (int) input[0].size());

        for (int channel = 0; channel < 2; ++channel)
            frames.copyFrom (channel, 0, input[(size_t) channel].data(), frames.getNumSamples());

        frames.copyFrom (2, 0, readings.data(), frames.getNumSamples());
        // True only if both calls succeed; when write fails, finish is not called.
        written = spool.write (frames, 0, frames.getNumSamples()) && spool.finish();
    }

    ~TemporarySpool() { file.deleteFile(); }

    const juce::File file;
    bool written = false;
};
} // namespace

TEST (LevelCorrection, WithPeaksReadBeforeTheGainLimitsAsWithItsOwnDetector)
{
    constexpr double rate = 48000.0;

    // Under the ceiling, just over, far over; shorter and longer than the
    // limiter's delay (some 170 samples), so the readings after the end count.
    for (const float gain : { 0.5f, 1.5f, 16.0f })
    {
        for (const int length : { 50, 30000 })
        {
            for (const int blockSize : { 7, 4096 })
            {
                SCOPED_TRACE ("gain " + std::to_string (gain) + ", " + std::to_string (length) + " samples in blocks of "
                              + std::to_string (blockSize));
                // Peaks at 0.9, so the signal stays under the ceiling at gain 0.5 and goes over it
                // at 1.5 and 16.
                const auto input = testspeech::speech (2, rate, length / rate, 0.9, 11);
                // The reference, using the limiter's own detector.
                const auto own = correct (input, rate, gain, blockSize, false);
                // The same correction, fed readings that were taken before the gain.
                const auto read = correct (input, rate, gain, blockSize, true);
                // The readings must not change how many samples come out.
                ASSERT_EQ (read.output[0].size(), (size_t) length);

                // The readings times the gain round differently from the
                // readings of the samples times the gain: a few millionths.
                for (size_t channel = 0; channel < 2; ++channel)
                    for (size_t i = 0; i < (size_t) length; ++i)
                        ASSERT_NEAR (read.output[channel][i], own.output[channel][i], 1e-5f * std::abs (own.output[channel][i]))
                            << i;

                // Checked by the independent meter as well, not only against the other path.
                EXPECT_LE (measure (read.output, rate).truePeakDbtp, ceilingDb);
            }
        }
    }
}

TEST (LimitedEnergy, IsTheShareOfEachStepsEnergyLevelCorrectionLeavesAtThatGain)
{
    constexpr double rate = 48000.0;
    // 0.1 s at 48 kHz.
    constexpr std::uint64_t framesPerStep = 4800;
    // 6.05 s is 290400 samples: 60 whole steps and 2400 over.
    auto input = testspeech::speech (2, rate, 6.05, 0.9, 12); // and a part of a step at the end
    input[0][1000] = std::numeric_limits<float>::quiet_NaN(); // silence, to both
    // Readings and tail are taken once at gain 1 and reused for both gains below.
    const auto taken = correct (input, rate, 1.0f, 4096, true);
    const TemporarySpool spool (input, taken.readings);
    ASSERT_TRUE (spool.written);
    const auto length = (juce::int64) input[0].size();

    // The sum of squares over both channels within one step, counting non-finite samples as
    // silence.
    const auto stepEnergy = [] (const Signal& signal, size_t step)
    {
        double energy = 0.0;

        for (const auto& channel : signal)
            for (size_t i = step * framesPerStep; i < (step + 1) * framesPerStep; ++i)
                energy += std::isfinite (channel[i]) ? (double) channel[i] * (double) channel[i] : 0.0;

        return energy;
    };

    // Under the ceiling, where the energy follows the gain, and far over it.
    for (const float gain : { 0.3f, 4.0f })
    {
        SCOPED_TRACE ("gain " + std::to_string (gain));
        // The ratios for this gain, computed from the spool of audio and readings taken at gain 1.
        const auto ratios = LimitedEnergy::stepRatios (SpoolFile (spool.file, 2), 2, length, rate, taken.tail, gain, ceiling, framesPerStep);
        // The audio actually corrected at this gain, for comparison.
        const auto made = correct (input, rate, gain, 4096, true).output;
        // Only whole steps count: 290400 / 4800 gives 60.
        ASSERT_EQ (ratios.size(), (size_t) length / framesPerStep);
        double lowest = 1.0;

        for (size_t step = 0; step < ratios.size(); ++step)
        {
            // The step's energy under the gain alone, gain squared times the input's, so 16 times
            // at a gain of 4.0.
            const double before = (double) gain * (double) gain * stepEnergy (input, step);
            // What LevelCorrection left, divided by the energy under the gain alone, to within
            // 1e-6; a silent step counts as 1.
            EXPECT_NEAR (ratios[step], before > 0.0 ? stepEnergy (made, step) / before : 1.0, 1e-6) << "step " << step;
            lowest = std::min (lowest, ratios[step]);
        }

        // At 0.3 no step loses more than half its energy, while at 4.0 at least one does.
        EXPECT_EQ (lowest < 0.5, gain > 1.0f);
    }

    // A spool shorter than the audio is not read as a whole.
    EXPECT_TRUE (LimitedEnergy::stepRatios (SpoolFile (spool.file, 2), 2, length + 1, rate, taken.tail, 1.0f, ceiling, framesPerStep).empty());
}

TEST (LoudnessForecast, IsTheLoudnessLevelCorrectionGivesWithinHundredths)
{
    constexpr double rate = 48000.0;
    // Steps of 100 ms, the unit the meter keeps its energies in.
    const auto framesPerStep = IntegratedLoudness::framesPer100msAt (rate);

    struct Case
    {
        const char* name;
        Signal input;
        double gainDb;
        bool limits; // the gain lifts true peaks over the ceiling
    };

    // 8 s of speech peaking at 0.4.
    auto withBursts = testspeech::speech (2, rate, 8.0, 0.4, 21);
    // 10 ms bursts of a quarter-rate tone every 2 s: its samples are at 0.7 / sqrt 2, about 0.49,
    // but its true peaks reach 0.7, which only a true-peak reading catches.
    testspeech::addBursts (withBursts, testspeech::quarterRateTone (2, rate, 0.01, 0.7), rate, 2.0);
    const Case cases[] = {
        { "speech under the ceiling", testspeech::speech (2, rate, 8.0, 0.5, 31), 3.0, false },
        { "speech a few dB over", testspeech::speech (2, rate, 8.0, 0.5, 32), 8.0, true },
        { "speech far over", testspeech::speech (2, rate, 8.0, 0.5, 33), 16.0, true },
        { "clicks on a quiet bed", testspeech::clicksOnBed (2, rate, 8.0, 0.003, 0.9, 34), 12.0, true },
        { "speech with quarter-rate tone bursts", withBursts, 6.0, true },
    };

    // Adds a whole signal and returns the meter's integrated loudness.
    const auto feed = [] (IntegratedLoudness& meter, const Signal& signal)
    {
        const float* channels[2] = { signal[0].data(), signal[1].data() };
        meter.addChannels (channels, signal[0].size());
        return meter.getIntegratedLufs();
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto gain = (float) std::pow (10.0, c.gainDb / 20.0);
        // Readings at gain 1, for the spool that the forecast reads.
        const auto taken = correct (c.input, rate, 1.0f, 4096, true);
        const TemporarySpool spool (c.input, taken.readings);
        ASSERT_TRUE (spool.written);

        IntegratedLoudness before (2, rate, false), after (2, rate, false);
        // Keeps the per-step energies of the input before any gain, for the forecasts below.
        before.keepStepEnergies();
        // The loudness the gain alone would give: the measured input plus 20 log10 gain.
        const double unlimited = feed (before, c.input) + 20.0 * std::log10 (gain);
        // The loudness LevelCorrection actually gives, limiter included.
        const double made = feed (after, correct (c.input, rate, gain, 4096, true).output);

        const auto ratios = LimitedEnergy::stepRatios (SpoolFile (spool.file, 2), 2, (std::int64_t) c.input[0].size(), rate, taken.tail,
                                                       gain, ceiling, framesPerStep);
        // The forecast from the energies before the gain, the gain itself and the limiter's
        // per-step ratios.
        const double forecast = LoudnessForecast::integratedLufs (before.getStepEnergies(), framesPerStep, gain, ratios);

        // Within 0.03 LU of the actual result.
        EXPECT_NEAR (forecast, made, 0.03);
        // What the limiter took, which a forecast of the gain alone would miss.
        EXPECT_EQ (unlimited - made > 0.2, c.limits) << unlimited - made << " LU taken";
        // With no ratios, the forecast must match the gain-alone loudness.
        EXPECT_NEAR (LoudnessForecast::integratedLufs (before.getStepEnergies(), framesPerStep, gain, {}), unlimited, 0.011);
        // Prints each case's figures to standard output.
        std::printf ("%-40s forecast %8.3f  made %8.3f  limiter took %6.3f LU\n", c.name, forecast, made, unlimited - made);
    }

    // Under one gating block, and no block over the absolute gate.
    EXPECT_TRUE (std::isnan (LoudnessForecast::integratedLufs ({ 1.0, 1.0, 1.0 }, framesPerStep, 1.0, {})));
    // Ten silent steps put no block over the absolute gate, which gives minus infinity.
    EXPECT_EQ (LoudnessForecast::integratedLufs (std::vector<double> (10, 0.0), framesPerStep, 1.0, {}),
               -std::numeric_limits<double>::infinity());
}

TEST (TargetForecast, AimsAlikeWithThreadsOrWithoutAndFromAnyEarlyGain)
{
    constexpr double rate = 48000.0;
    constexpr double targetLufs = -12.0;
    const auto input = testspeech::speech (2, rate, 8.0, 0.5, 35);
    const auto length = (juce::int64) input[0].size();
    const auto taken = correct (input, rate, 1.0f, 4096, true);
    const TemporarySpool spool (input, taken.readings);
    ASSERT_TRUE (spool.written);

    IntegratedLoudness chainMeter (2, rate, false);
    chainMeter.keepStepEnergies();
    const float* channels[2] = { input[0].data(), input[1].data() };
    chainMeter.addChannels (channels, input[0].size());
    // The gain that would reach -12 LUFS if the limiter took nothing.
    const double plainGainDb = targetLufs - chainMeter.getIntegratedLufs();

    // As the renderer does: the early gain while the spool is being written.
    const auto aimWith = [&] (bool withThreads, double earlyGainDb)
    {
        // Created on each call, but passed on only when withThreads is set.
        YieldingThreads threads;
        const SpoolFile spooled (spool.file, 2);
        TargetForecast forecast (spooled, 2, length, rate, ceiling, withThreads ? &threads : nullptr);
        // Reports a third of the spool as written before any early gain arrives.
        forecast.spooled (length / 3);

        // A NaN skips the early gain entirely.
        if (std::isfinite (earlyGainDb))
            forecast.takeEarlyGain (earlyGainDb);

        // Then reports length - 1, before finish takes the tail.
        forecast.spooled (length - 1);
        forecast.finish (taken.tail);
        // Aims with the target, the gain-alone estimate and the step energies from before the
        // gain.
        return forecast.aim (targetLufs, plainGainDb, chainMeter.getStepEnergies());
    };

    // An early gain 0.3 dB from the plain one.
    const auto aimed = aimWith (false, plainGainDb + 0.3);
    // A finite slope is required before the other checks mean anything.
    ASSERT_TRUE (std::isfinite (aimed.slope));

    // The limiter takes loudness here, and the aim allows for it: a writing at
    // the aimed gain is on target.
    EXPECT_GT (aimed.gainDb - plainGainDb, 0.2);
    IntegratedLoudness written (2, rate, false);
    // Renders the audio at the aimed gain so that it can be measured.
    const auto output = correct (input, rate, (float) std::pow (10.0, aimed.gainDb / 20.0), 4096, true).output;
    const float* outputChannels[2] = { output[0].data(), output[1].data() };
    written.addChannels (outputChannels, output[0].size());
    // Within 0.05 LU of -12.
    EXPECT_NEAR (written.getIntegratedLufs(), targetLufs, 0.05);

    // With threads following the spool, the same numbers.
    const auto threaded = aimWith (true, plainGainDb + 0.3);
    // Exact equality, so threads must not change a single bit.
    EXPECT_EQ (threaded.gainDb, aimed.gainDb);
    EXPECT_EQ (threaded.slope, aimed.slope);

    // An early gain far from the whole file's, or none: a pair at the plain
    // gain instead, alike again, and near the first aim.
    const auto fromPlain = aimWith (false, std::numeric_limits<double>::quiet_NaN());
    // Starting from the plain gain lands within 0.03 dB of the aim made with the early gain.
    EXPECT_NEAR (fromPlain.gainDb, aimed.gainDb, 0.03);

    for (const bool withThreads : { false, true })
    {
        // 6 dB below the plain gain, the early gain is far enough off that the results must equal
        // those without an early gain exactly.
        const auto fromFar = aimWith (withThreads, plainGainDb - 6.0);
        EXPECT_EQ (fromFar.gainDb, fromPlain.gainDb);
        EXPECT_EQ (fromFar.slope, fromPlain.slope);
    }
}

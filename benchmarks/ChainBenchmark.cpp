// Speed of the voice chain in each mode against a floor: a loop that does only
// the work no implementation of the chain can avoid (six biquads, two atanf and
// two sinf per sample pair) on the same input. The machine is shared, so absolute
// times drift; the chain/floor ratio printed at the end is the number to watch.

#include "PluginProcessor.h"

#include <benchmark/benchmark.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

//==============================================================================
/** Stereo input, a whole number of blocks long, read block after block and
    wrapping at the end. */
struct TestSignal
{
    std::vector<float> left, right;
    std::string description;

    int numBlocks() const noexcept { return (int) (left.size() / blockSize); }

    void copyBlock (int block, float* destLeft, float* destRight) const noexcept
    {
        const auto start = (size_t) block * blockSize;
        std::memcpy (destLeft, left.data() + start, blockSize * sizeof (float));
        std::memcpy (destRight, right.data() + start, blockSize * sizeof (float));
    }
};

bool readBundledSample (TestSignal& signal)
{
    const juce::File file (ORVANTA_VOICE_SAMPLE);
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

    if (reader == nullptr || reader->numChannels != 2 || reader->sampleRate != sampleRate
        || reader->lengthInSamples < blockSize)
        return false;

    const int length = (int) (reader->lengthInSamples / blockSize) * blockSize;
    juce::AudioBuffer<float> buffer (2, length);

    if (! reader->read (&buffer, 0, length, 0, true, true))
        return false;

    signal.left.assign (buffer.getReadPointer (0), buffer.getReadPointer (0) + length);
    signal.right.assign (buffer.getReadPointer (1), buffer.getReadPointer (1) + length);
    signal.description = "bundled voice sample";
    return true;
}

/** Stand-in when the sample cannot be read: 12 s of noise in syllable-sized
    bursts (about 5 a second) under a phrase envelope with pauses, louder phrases
    and quieter ones, on a quiet noise floor. */
void makeSyntheticSpeech (TestSignal& signal)
{
    const int length = (int) (12.0 * sampleRate) / blockSize * blockSize;
    signal.left.resize ((size_t) length);
    signal.right.resize ((size_t) length);

    std::uint32_t seed = 0x2545f491u;
    auto noise = [&seed]
    {
        seed = seed * 1664525u + 1013904223u;
        return (float) (seed >> 8) / 8388608.0f - 1.0f;
    };

    const float phraseLevels[] = { 0.25f, 0.0f, 0.02f, 0.0f, 0.6f, 0.0f };
    float lowLeft = 0.0f, lowRight = 0.0f;

    for (int i = 0; i < length; ++i)
    {
        const double t = i / sampleRate;
        const float phrase = phraseLevels[(int) (t / 2.0) % 6];
        const float syllable = (float) std::pow (std::sin (juce::MathConstants<double>::pi * 5.0 * t), 2.0);
        const float level = phrase * syllable;

        // A one-pole low-pass gives the bursts a darker, voice-like spectrum.
        lowLeft += 0.2f * (noise() - lowLeft);
        lowRight += 0.2f * (0.8f * lowLeft + 0.2f * noise() - lowRight);
        signal.left[(size_t) i] = level * lowLeft + 0.0003f * noise();
        signal.right[(size_t) i] = level * lowRight + 0.0003f * noise();
    }

    signal.description = "synthetic speech (sample not readable)";
}

const TestSignal& testSignal()
{
    static const TestSignal signal = []
    {
        TestSignal s;

        if (! readBundledSample (s))
            makeSyntheticSpeech (s);

        return s;
    }();

    return signal;
}

/** CPU time of this thread: on a busy machine, time spent waiting for a core
    does not count. */
double threadSeconds() noexcept
{
    timespec now {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return (double) now.tv_sec + 1e-9 * (double) now.tv_nsec;
}

void setRateCounters (benchmark::State& state, double seconds)
{
    const double pairs = (double) state.iterations() * blockSize;
    state.counters["ns_per_pair"] = seconds * 1e9 / pairs;
    state.counters["realtime_x"] = pairs / sampleRate / seconds;
    state.SetLabel (testSignal().description);
}

//==============================================================================
/** The plug-in's own processBlock, 512 pairs per iteration, stereo 48 kHz. */
void runChain (benchmark::State& state, float modeValue)
{
    const auto& signal = testSignal();

    OrvantaAudioProcessor processor;
    processor.setPlayConfigDetails (2, 2, sampleRate, blockSize);
    processor.getModeParameter().setValueNotifyingHost (modeValue);
    processor.prepareToPlay (sampleRate, blockSize);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;

    // One pass over the whole input first, so gains and filters have settled.
    for (int block = 0; block < signal.numBlocks(); ++block)
    {
        signal.copyBlock (block, buffer.getWritePointer (0), buffer.getWritePointer (1));
        processor.processBlock (buffer, midi);
    }

    int block = 0;
    const double start = threadSeconds();

    for (auto _ : state)
    {
        signal.copyBlock (block, buffer.getWritePointer (0), buffer.getWritePointer (1));
        processor.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getWritePointer (0));
        benchmark::DoNotOptimize (buffer.getWritePointer (1));
        benchmark::ClobberMemory();

        if (++block == signal.numBlocks())
            block = 0;
    }

    setRateCounters (state, threadSeconds() - start);
}

//==============================================================================
/** A direct-form-I biquad with its own history. */
struct DirectFormOne
{
    float b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    float x1 = 0, x2 = 0, y1 = 0, y2 = 0;

    float process (float x) noexcept
    {
        const float y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }

    void set (double nb0, double nb1, double nb2, double na0, double na1, double na2) noexcept
    {
        b0 = (float) (nb0 / na0);
        b1 = (float) (nb1 / na0);
        b2 = (float) (nb2 / na0);
        a1 = (float) (na1 / na0);
        a2 = (float) (na2 / na0);
    }
};

// Audio EQ Cookbook filters at the "Medium" settings.
DirectFormOne highPass (double frequency, double q)
{
    const double w = juce::MathConstants<double>::twoPi * frequency / sampleRate;
    const double alpha = std::sin (w) / (2.0 * q), c = std::cos (w);
    DirectFormOne f;
    f.set ((1.0 + c) / 2.0, -(1.0 + c), (1.0 + c) / 2.0, 1.0 + alpha, -2.0 * c, 1.0 - alpha);
    return f;
}

DirectFormOne peak (double frequency, double octaves, double decibels)
{
    const double w = juce::MathConstants<double>::twoPi * frequency / sampleRate;
    const double s = std::sin (w), c = std::cos (w);
    const double alpha = std::min (1.5, s * std::sinh (std::log (2.0) / 2.0 * octaves * w / s));
    const double g = std::pow (10.0, decibels / 40.0);
    DirectFormOne f;
    f.set (1.0 + alpha * g, -2.0 * c, 1.0 - alpha * g, 1.0 + alpha / g, -2.0 * c, 1.0 - alpha / g);
    return f;
}

/** The unavoidable work of one channel: high-pass, two peaking filters in
    parallel, the atan-bent high boost, the sine saturator. */
struct FloorChannel
{
    DirectFormOne hp = highPass (135.0, 0.85);
    DirectFormOne high = peak (15000.0, 1.8, 12.0);
    DirectFormOne low = peak (120.0, 2.3, 1.5);

    float process (float x) noexcept
    {
        const float y = hp.process (x);
        const float v = high.process (y);
        const float w = low.process (y);
        const float p = w + 0.02f * std::atan (50.0f * (v - y));
        const float q = std::clamp (12.0f * p, -1.5707964f, 1.5707964f);
        return 0.9885f * std::sin (q);
    }
};

void runFloor (benchmark::State& state)
{
    const auto& signal = testSignal();
    FloorChannel left, right;
    std::vector<float> bufferLeft (blockSize), bufferRight (blockSize);

    auto processBlock = [&]
    {
        // Same floating-point mode as the plug-in's processBlock.
        const juce::ScopedNoDenormals noDenormals;

        for (int i = 0; i < blockSize; ++i)
        {
            bufferLeft[(size_t) i] = left.process (bufferLeft[(size_t) i]);
            bufferRight[(size_t) i] = right.process (bufferRight[(size_t) i]);
        }
    };

    for (int block = 0; block < signal.numBlocks(); ++block)
    {
        signal.copyBlock (block, bufferLeft.data(), bufferRight.data());
        processBlock();
    }

    int block = 0;
    const double start = threadSeconds();

    for (auto _ : state)
    {
        signal.copyBlock (block, bufferLeft.data(), bufferRight.data());
        processBlock();
        benchmark::DoNotOptimize (bufferLeft.data());
        benchmark::DoNotOptimize (bufferRight.data());
        benchmark::ClobberMemory();

        if (++block == signal.numBlocks())
            block = 0;
    }

    setRateCounters (state, threadSeconds() - start);
}

//==============================================================================
/** Shows only the aggregates when runs are repeated, and keeps every run's
    ns_per_pair for the summary. */
class SummaryReporter final : public benchmark::ConsoleReporter
{
public:
    SummaryReporter() : ConsoleReporter (isatty (fileno (stdout)) ? OO_ColorTabular : OO_Tabular) {}

    void ReportRuns (const std::vector<Run>& runs) override
    {
        std::vector<Run> shown;

        for (const auto& run : runs)
        {
            // Only the chain and the floor count pairs; other benchmarks are shown as they are.
            if (const auto counter = run.counters.find ("ns_per_pair");
                run.run_type == Run::RT_Iteration && ! run.error_occurred && counter != run.counters.end())
                nsPerPair[run.run_name.str()].push_back (counter->second.value);

            if (run.run_type == Run::RT_Aggregate || run.repetitions <= 1)
                shown.push_back (run);
        }

        if (! shown.empty())
            ConsoleReporter::ReportRuns (shown);
    }

    void printSummary() const
    {
        const auto floor = nsPerPair.find ("Floor");

        if (floor == nsPerPair.end())
            return;

        const double floorMedian = median (floor->second);
        const double floorMin = *std::min_element (floor->second.begin(), floor->second.end());

        std::printf ("\n%-16s %6s %12s %12s %14s %12s\n", "", "runs", "ns/pair med", "ns/pair min", "x real time", "chain/floor");

        for (const auto& [name, values] : nsPerPair)
        {
            const double med = median (values);
            const double min = *std::min_element (values.begin(), values.end());
            std::printf ("%-16s %6zu %12.2f %12.2f %14.0f %5.2f (min %4.2f)\n",
                         name.c_str(), values.size(), med, min, 1e9 / (med * sampleRate), med / floorMedian, min / floorMin);
        }

        const auto medium = nsPerPair.find ("Chain/Medium");

        if (medium != nsPerPair.end())
        {
            // Met only by both figures: a floor slowed in most of its runs
            // (as happens on a shared machine) flatters the ratio of medians.
            const double ratio = median (medium->second) / floorMedian;
            const double ratioOfMinimums = *std::min_element (medium->second.begin(), medium->second.end()) / floorMin;
            const bool met = std::max (ratio, ratioOfMinimums) <= 1.2;
            std::printf ("\nMedium / floor = %.2f, of the fastest runs %.2f (goal 1.20 or less): %s\n", ratio,
                         ratioOfMinimums, met ? "met" : "NOT met");
        }
    }

private:
    static double median (std::vector<double> values)
    {
        std::sort (values.begin(), values.end());
        const auto n = values.size();
        return n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
    }

    std::map<std::string, std::vector<double>> nsPerPair;
};

bool hasFlag (int argc, char** argv, const char* name)
{
    for (int i = 1; i < argc; ++i)
        if (std::strncmp (argv[i], name, std::strlen (name)) == 0)
            return true;

    return false;
}
} // namespace

//==============================================================================
int main (int argc, char** argv)
{
    // Mode values of the four named settings.
    benchmark::RegisterBenchmark ("Chain/bypass", runChain, 0.0f);
    benchmark::RegisterBenchmark ("Chain/Gentle", runChain, 1.0f / 9.0f);
    benchmark::RegisterBenchmark ("Chain/Medium", runChain, 2.0f / 9.0f);
    benchmark::RegisterBenchmark ("Chain/Powerful", runChain, 1.0f / 3.0f);
    benchmark::RegisterBenchmark ("Floor", runFloor);

    // On a shared machine one run of each says little: unless told otherwise,
    // repeat and interleave them so that load changes hit all of them alike.
    std::vector<char*> args (argv, argv + argc);
    std::string repetitions = "--benchmark_repetitions=12";
    std::string interleaving = "--benchmark_enable_random_interleaving=true";

    if (! hasFlag (argc, argv, "--benchmark_repetitions"))
        args.push_back (repetitions.data());

    if (! hasFlag (argc, argv, "--benchmark_enable_random_interleaving"))
        args.push_back (interleaving.data());

    int numArgs = (int) args.size();
    benchmark::Initialize (&numArgs, args.data());

    if (benchmark::ReportUnrecognizedArguments (numArgs, args.data()))
        return 1;

    std::printf ("Input: %s, %d blocks of %d pairs\n", testSignal().description.c_str(), testSignal().numBlocks(), blockSize);

    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);
    reporter.printSummary();
    benchmark::Shutdown();
    return 0;
}

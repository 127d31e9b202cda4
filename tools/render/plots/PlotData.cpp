#include "PlotData.h"

#include "AudioInput.h"
#include "LoudnessMeter.h"
#include "ShortTermLoudness.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
// Frames read at a time: large enough to read quickly, small enough that memory
// does not depend on the file.
constexpr int readBlockSize = 16384;

/** Spreads a known number of frames evenly over the columns and keeps each
    column's lowest and highest sample and its sum of squares. */
class WaveformColumns
{
public:
    WaveformColumns (int numColumns, juce::int64 numFrames)
        : columns (std::max (1, numColumns)), frames (std::max<juce::int64> (1, numFrames)),
          lowest ((size_t) columns, 0.0f), highest ((size_t) columns, 0.0f), squares ((size_t) columns, 0.0),
          counts ((size_t) columns, 0)
    {
    }

    void add (const juce::AudioBuffer<float>& buffer, int numFrames)
    {
        for (int start = 0; start < numFrames;)
        {
            // Frame f belongs to column f * columns / frames; this column ends
            // where the next one's first frame is.
            const auto column = (int) std::min<juce::int64> (columns - 1, position * columns / frames);
            const auto columnEnd = ((juce::int64) (column + 1) * frames + columns - 1) / columns;
            const int count = (int) std::min<juce::int64> (numFrames - start, std::max<juce::int64> (1, columnEnd - position));

            auto low = lowest[(size_t) column], high = highest[(size_t) column];
            double sum = 0.0;

            for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
            {
                const float* samples = buffer.getReadPointer (channel, start);

                for (int i = 0; i < count; ++i)
                {
                    // A NaN or infinity has no height to draw.
                    const float sample = std::isfinite (samples[i]) ? samples[i] : 0.0f;
                    low = std::min (low, sample);
                    high = std::max (high, sample);
                    sum += (double) sample * sample;
                }
            }

            lowest[(size_t) column] = low;
            highest[(size_t) column] = high;
            squares[(size_t) column] += sum;
            counts[(size_t) column] += (juce::int64) count * buffer.getNumChannels();
            start += count;
            position += count;
        }
    }

    PlotData::Waveform take()
    {
        PlotData::Waveform waveform;
        waveform.rms.resize ((size_t) columns);

        for (size_t i = 0; i < (size_t) columns; ++i)
            waveform.rms[i] = counts[i] > 0 ? (float) std::sqrt (squares[i] / (double) counts[i]) : 0.0f;

        waveform.lowest = std::move (lowest);
        waveform.highest = std::move (highest);
        return waveform;
    }

private:
    const int columns;
    const juce::int64 frames;
    juce::int64 position = 0;
    std::vector<float> lowest, highest;
    std::vector<double> squares;
    std::vector<juce::int64> counts;
};

/** Short-term loudness every 100 ms; past PlotData::mostLoudnessPoints such
    steps, each point is the mean energy of as many steps as keep the count
    under it (known from the length before reading). */
class LoudnessPoints
{
public:
    LoudnessPoints (int numChannels, double sampleRate, juce::int64 numFrames)
        : meter (numChannels, sampleRate),
          // On libebur128's own grid of 100 ms steps, rounded to whole samples.
          framesPerStep (std::max<juce::int64> (1, (std::llround (sampleRate) + 5) / 10)),
          stepsPerPoint (std::max<juce::int64> (1, (numFrames / framesPerStep + PlotData::mostLoudnessPoints - 1)
                                                       / PlotData::mostLoudnessPoints))
    {
        curve.secondsPerPoint = (double) (stepsPerPoint * framesPerStep) / sampleRate;
        curve.lufs.reserve ((size_t) PlotData::mostLoudnessPoints);
    }

    void add (const juce::AudioBuffer<float>& buffer, int numFrames)
    {
        for (int start = 0; start < numFrames;)
        {
            const int count = (int) std::min<juce::int64> (numFrames - start, framesPerStep - framesIntoStep);
            const float* channels[2] = { buffer.getReadPointer (0, start),
                                         buffer.getReadPointer (buffer.getNumChannels() - 1, start) };
            meter.addChannels (channels, (size_t) count);
            start += count;
            framesIntoStep += count;

            if (framesIntoStep == framesPerStep)
            {
                framesIntoStep = 0;
                addStep (meter.getLufs());
            }
        }
    }

    PlotData::LoudnessCurve take() { return std::move (curve); }

private:
    void addStep (double lufs)
    {
        // Powers, not decibels, are averaged: -inf (silence) adds nothing.
        energy += std::isfinite (lufs) ? std::pow (10.0, lufs / 10.0) : 0.0;

        if (++stepsInPoint < stepsPerPoint)
            return;

        const auto mean = energy / (double) stepsPerPoint;
        curve.lufs.push_back (mean > 0.0 ? (float) (10.0 * std::log10 (mean)) : -std::numeric_limits<float>::infinity());
        energy = 0.0;
        stepsInPoint = 0;
    }

    ShortTermLoudness meter;
    const juce::int64 framesPerStep, stepsPerPoint;
    juce::int64 framesIntoStep = 0, stepsInPoint = 0;
    double energy = 0.0;
    PlotData::LoudnessCurve curve;
};

juce::File fileFor (const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

std::optional<double> integrated (const std::optional<LoudnessMeter::Measurement>& measurement)
{
    return measurement ? std::optional<double> (measurement->integratedLufs) : std::nullopt;
}
} // namespace

PlotData PlotData::describe (const FileRecord& record, const RenderOptions& options)
{
    PlotData data;
    data.fileName = fileFor (record.output).getFileName();
    data.modeName = RenderOptions::modeName (options.modeValue);

    if (record.bitrateKbps)
        data.encoding = record.outputCodec + " " + juce::String (*record.bitrateKbps) + " kbit/s";
    data.durationSeconds = record.durationSeconds.value_or (0.0);
    data.sampleRate = record.sampleRate.value_or (0.0);
    data.numChannels = record.numChannels.value_or (0);

    if (options.target)
    {
        data.targetLufs = options.target->lufsFor (data.numChannels);
        data.ceilingDbtp = options.target->ceilingDbtp;
    }

    data.loudnessBefore = integrated (record.loudnessBefore);
    data.loudnessAfter = integrated (record.loudnessAfter);

    if (record.loudnessAfter)
    {
        data.truePeakAfter = record.loudnessAfter->truePeakDbtp;
        data.rangeAfter = record.loudnessAfter->loudnessRangeLu;
        data.samplePeakAfter = record.loudnessAfter->samplePeakDbfs;
        data.maxMomentaryAfter = record.loudnessAfter->maxMomentaryLufs;
        data.maxShortTermAfter = record.loudnessAfter->maxShortTermLufs;
    }

    data.gainDb = record.gainDb;
    data.limiterReductionDb = record.limiterReductionDb;
    return data;
}

std::optional<PlotData::Signal> PlotData::read (const juce::File& file, int numColumns, juce::String& error)
{
    const auto input = AudioInput::open (file, error);

    if (input == nullptr)
        return std::nullopt;

    const int numChannels = input->getNumChannels();
    const auto numFrames = input->getLengthInSamples();
    WaveformColumns waveform (numColumns, numFrames);
    std::optional<LoudnessPoints> loudness;

    // A rate or layout the meter does not take leaves the curve empty; the
    // waveform is drawn all the same.
    if (LoudnessMeter::checkFormat (numChannels, input->getSampleRate()).empty())
        loudness.emplace (numChannels, input->getSampleRate(), numFrames);

    juce::AudioBuffer<float> buffer (numChannels, readBlockSize);

    for (auto left = numFrames; left > 0;)
    {
        const int count = (int) std::min<juce::int64> (readBlockSize, left);

        if (! input->read (buffer, count))
        {
            error = input->getError();
            return std::nullopt;
        }

        waveform.add (buffer, count);

        if (loudness)
            loudness->add (buffer, count);

        left -= count;
    }

    if (! input->finish())
    {
        error = input->getError();
        return std::nullopt;
    }

    Signal signal;
    signal.waveform = waveform.take();

    if (loudness)
        signal.loudness = loudness->take();

    return signal;
}

std::optional<PlotData> PlotData::collect (const FileRecord& record, const RenderOptions& options, int numColumns,
                                           juce::String& error)
{
    auto data = describe (record, options);

    for (auto [path, signal] : { std::pair (record.input, &data.before), std::pair (record.output, &data.after) })
    {
        juce::String why;
        auto collected = read (fileFor (path), numColumns, why);

        if (! collected)
        {
            error = "cannot read " + path + " to plot it: " + why;
            return std::nullopt;
        }

        *signal = std::move (*collected);
    }

    return data;
}

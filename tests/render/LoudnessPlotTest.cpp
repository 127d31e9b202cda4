// The plot of one rendered file, drawn from data: what is collected from a file
// (waveform columns, the short-term loudness curve, kept to a fixed size), and
// what the picture shows of it (waveforms where the audio is, nothing where it
// is silent, the target line at its loudness, the title's text).

#include "AudioWriterFactory.h"
#include "LoudnessPlot.h"
#include "PlotData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace
{
/** A 16-bit WAV file: `silentSeconds` of digital silence, then `loudSeconds`
    of a 1 kHz sine at peak `amplitude`, in every channel. */
juce::File writeSilenceThenTone (const juce::File& file, double sampleRate, int numChannels, double silentSeconds,
                                 double loudSeconds, double amplitude)
{
    juce::WavAudioFormat wav;
    const auto writer = createAudioWriter (wav, file.createOutputStream(), sampleRate, numChannels, 16);
    EXPECT_NE (writer, nullptr);

    const auto silent = (juce::int64) (silentSeconds * sampleRate);
    const auto total = silent + (juce::int64) (loudSeconds * sampleRate);
    juce::AudioBuffer<float> block (numChannels, 8192);

    for (juce::int64 start = 0; start < total; start += block.getNumSamples())
    {
        const int count = (int) std::min<juce::int64> (block.getNumSamples(), total - start);

        for (int i = 0; i < count; ++i)
        {
            const auto n = start + i;
            const auto value = n < silent ? 0.0 : amplitude * std::sin (juce::MathConstants<double>::twoPi * 1000.0 * (double) n / sampleRate);

            for (int c = 0; c < numChannels; ++c)
                block.setSample (c, i, (float) value);
        }

        writer->writeFromAudioSampleBuffer (block, 0, count);
    }

    return file;
}

class TemporaryFolder
{
public:
    TemporaryFolder()
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getChildFile ("orvanta-plot-test-" + juce::Uuid().toDashedString()))
    {
        folder.createDirectory();
    }

    ~TemporaryFolder() { folder.deleteRecursively(); }

    juce::File operator/ (const char* name) const { return folder.getChildFile (name); }

private:
    juce::File folder;
};

PlotData::Signal readSignal (const juce::File& file)
{
    juce::String error;
    auto signal = PlotData::read (file, LoudnessPlot::waveformColumns(), error);
    EXPECT_TRUE (signal.has_value()) << error;
    return signal ? *signal : PlotData::Signal {};
}

/** Two seconds of silence, then two of a tone: the input at peak 0.5, the
    output at peak 0.25, so each panel's rows tell which file it drew. */
PlotData halfSilentData()
{
    static const auto data = []
    {
        TemporaryFolder folder;
        PlotData d;
        d.fileName = "halves.wav";
        d.modeName = "Medium";
        d.durationSeconds = 4.0;
        d.sampleRate = 48000.0;
        d.numChannels = 2;
        d.before = readSignal (writeSilenceThenTone (folder / "in.wav", 48000.0, 2, 2.0, 2.0, 0.5));
        d.after = readSignal (writeSilenceThenTone (folder / "out.wav", 48000.0, 2, 2.0, 2.0, 0.25));
        d.loudnessBefore = -12.0;
        d.loudnessAfter = -18.0;
        d.truePeakAfter = -12.0;
        return d;
    }();

    return data;
}

int countPixels (const juce::Image& image, juce::Rectangle<int> area, const std::function<bool (juce::Colour)>& matches)
{
    int count = 0;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            count += matches (image.getPixelAt (x, y)) ? 1 : 0;

    return count;
}

std::function<bool (juce::Colour)> isOneOf (std::initializer_list<juce::uint32> colours)
{
    return [list = std::vector<juce::uint32> (colours)] (juce::Colour c)
    {
        return std::find (list.begin(), list.end(), c.getARGB()) != list.end();
    };
}
} // namespace

TEST (PlotData, LoudnessCurveFollowsTheAudioPointByPoint)
{
    TemporaryFolder folder;
    const auto signal = readSignal (writeSilenceThenTone (folder / "tone.wav", 48000.0, 1, 4.0, 4.0, 0.5));
    const auto& curve = signal.loudness;

    ASSERT_EQ (curve.lufs.size(), 80u); // one per 100 ms
    EXPECT_DOUBLE_EQ (curve.secondsPerPoint, 0.1);

    // Silence until 4 s; a full 3 s window of the tone from 7 s: a 1 kHz sine
    // at -6 dBFS peak in mono is -9.03 LUFS (its RMS, K-weighted, after BS.1770).
    for (size_t i = 0; i < 40; ++i)
        EXPECT_FALSE (std::isfinite (curve.lufs[i])) << i;

    for (size_t i = 70; i < 80; ++i)
        EXPECT_NEAR (curve.lufs[i], -9.03, 0.1) << i;

    // In between the window fills: rising all the way.
    for (size_t i = 41; i < 70; ++i)
        EXPECT_GT (curve.lufs[i], curve.lufs[i - 1]) << i;
}

TEST (PlotData, WaveformColumnsHoldThePeaksOfTheirStretch)
{
    TemporaryFolder folder;
    const auto signal = readSignal (writeSilenceThenTone (folder / "tone.wav", 44100.0, 2, 1.0, 1.0, 0.5));
    const auto& waveform = signal.waveform;
    const auto columns = (size_t) LoudnessPlot::waveformColumns();

    ASSERT_EQ (waveform.highest.size(), columns);
    ASSERT_EQ (waveform.lowest.size(), columns);
    ASSERT_EQ (waveform.rms.size(), columns);

    for (size_t c = 0; c < columns; ++c)
    {
        if (c < columns / 2)
        {
            EXPECT_EQ (waveform.highest[c], 0.0f) << c;
            EXPECT_EQ (waveform.lowest[c], 0.0f) << c;
            EXPECT_EQ (waveform.rms[c], 0.0f) << c;
        }
        else if (c > columns / 2)
        {
            // Each column spans some 30 samples, over a period of 1 kHz: its
            // peaks, and a sine's RMS.
            EXPECT_NEAR (waveform.highest[c], 0.5f, 0.01f) << c;
            EXPECT_NEAR (waveform.lowest[c], -0.5f, 0.01f) << c;
            EXPECT_NEAR (waveform.rms[c], 0.5f / std::sqrt (2.0f), 0.03f) << c;
        }
    }
}

TEST (PlotData, LongFilesKeepAFixedNumberOfPoints)
{
    // 500 s at 8 kHz: 5000 steps of 100 ms, more than a curve keeps, so two
    // steps make a point. Their mean energy of a steady tone is the tone's.
    TemporaryFolder folder;
    const auto signal = readSignal (writeSilenceThenTone (folder / "long.wav", 8000.0, 1, 0.0, 500.0, 0.5));
    const auto& curve = signal.loudness;

    EXPECT_LE (curve.lufs.size(), (size_t) PlotData::mostLoudnessPoints);
    EXPECT_EQ (curve.lufs.size(), 2500u);
    EXPECT_DOUBLE_EQ (curve.secondsPerPoint, 0.2);
    EXPECT_NEAR (curve.lufs.back(), -9.03, 0.1);
    EXPECT_EQ (signal.waveform.highest.size(), (size_t) LoudnessPlot::waveformColumns());
}

TEST (PlotData, RefusesADamagedFileWithOneLine)
{
    TemporaryFolder folder;
    const auto file = writeSilenceThenTone (folder / "cut.wav", 44100.0, 1, 0.0, 1.0, 0.5);
    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize() / 2));

    juce::String error;
    EXPECT_FALSE (PlotData::read (file, 100, error).has_value());
    EXPECT_TRUE (error.isNotEmpty());
    EXPECT_FALSE (error.containsChar ('\n'));
}

TEST (PlotData, TargetIsTheOneForTheFilesChannels)
{
    juce::String error;
    RenderOptions options;
    options.target = LoudnessTarget::preset ("podcast", error);
    ASSERT_TRUE (options.target.has_value()) << error;

    for (const auto& [channels, lufs] : { std::pair (1, -19.0), std::pair (2, -16.0) })
    {
        FileRecord record;
        record.output = "out/talk.wav";
        record.numChannels = channels;
        const auto data = PlotData::describe (record, options);
        ASSERT_TRUE (data.targetLufs.has_value());
        EXPECT_EQ (*data.targetLufs, lufs) << channels << " channels";
        EXPECT_EQ (data.fileName, "talk.wav");
    }

    options.target.reset();
    EXPECT_FALSE (PlotData::describe (FileRecord {}, options).targetLufs.has_value());
}

TEST (PlotData, SaysALossyOutputsCodecAndBitRate)
{
    FileRecord record;
    record.output = "out/talk.mp3";
    record.outputCodec = "MP3";
    record.bitrateKbps = 128;
    EXPECT_EQ (PlotData::describe (record, {}).encoding, "MP3 128 kbit/s");

    record.output = "out/talk.flac";
    record.outputCodec = "FLAC";
    record.bitrateKbps.reset();
    EXPECT_TRUE (PlotData::describe (record, {}).encoding.isEmpty());
}

TEST (LoudnessPlot, WaveformsFillTheLoudHalfAtTheirLevelAndLeaveTheSilentHalfBlank)
{
    const auto image = LoudnessPlot::draw (halfSilentData());
    ASSERT_EQ (image.getWidth(), LoudnessPlot::width);
    ASSERT_EQ (image.getHeight(), LoudnessPlot::height);

    struct Panel
    {
        juce::Rectangle<int> area;
        float peak;
        juce::uint32 peakColour, rmsColour;
    };

    for (const auto& panel : { Panel { LoudnessPlot::inputWaveformArea(), 0.5f, LoudnessPlot::Theme::inputPeak, LoudnessPlot::Theme::inputRms },
                               Panel { LoudnessPlot::outputWaveformArea(), 0.25f, LoudnessPlot::Theme::outputPeak, LoudnessPlot::Theme::outputRms } })
    {
        const auto area = panel.area;
        const auto isWave = isOneOf ({ panel.peakColour, panel.rmsColour });
        const auto rowOf = [&] (float value) { return juce::roundToInt ((float) area.getCentreY() - value * LoudnessPlot::fullScaleHeight()); };

        // Clear of the middle, where one column holds both, and of the panel's
        // label (its swatch, and grey text whose edges may match a grey).
        const auto silentHalf = area.withWidth (area.getWidth() / 2 - 4).withTrimmedLeft (130);
        const auto loudHalf = area.withLeft (area.getCentreX() + 4);

        EXPECT_EQ (countPixels (image, silentHalf, isWave), 0);

        // Every loud column from just below its peak to just above its trough...
        const auto inside = loudHalf.withTop (rowOf (panel.peak) + 1).withBottom (rowOf (-panel.peak) - 1);
        EXPECT_EQ (countPixels (image, inside, isWave), inside.getWidth() * inside.getHeight());

        // ... and nothing beyond them.
        EXPECT_EQ (countPixels (image, loudHalf.withBottom (rowOf (panel.peak) - 1), isWave), 0);
        EXPECT_EQ (countPixels (image, loudHalf.withTop (rowOf (-panel.peak) + 2), isWave), 0);
    }
}

TEST (LoudnessPlot, TargetLineSitsAtTheTargetLoudnessAndOnlyWithATarget)
{
    const auto isTarget = isOneOf ({ LoudnessPlot::Theme::target });
    const auto area = LoudnessPlot::loudnessArea();

    for (const std::optional<double> target : { std::optional<double> (-16.0), std::optional<double> (-23.0),
                                                std::optional<double> (-40.0), std::optional<double>() })
    {
        auto data = halfSilentData();
        data.targetLufs = target;
        const auto image = LoudnessPlot::draw (data);

        if (! target)
        {
            EXPECT_EQ (countPixels (image, image.getBounds(), isTarget), 0);
            continue;
        }

        // The row with the most of the target's colour: the line, across the panel.
        int lineRow = -1, most = 0;

        for (int y = area.getY(); y < area.getBottom(); ++y)
        {
            if (const int n = countPixels (image, { area.getX(), y, area.getWidth(), 1 }, isTarget); n > most)
            {
                most = n;
                lineRow = y;
            }
        }

        EXPECT_NEAR (lineRow, LoudnessPlot::yForLufs (data, *target), 1.0) << *target;
        EXPECT_GT (most, area.getWidth() * 3 / 4) << *target;
    }

    // The scale itself: louder is higher, 6 LU apart in equal steps, inside the panel.
    const auto data = halfSilentData();
    const auto range = LoudnessPlot::loudnessRange (data);
    EXPECT_GE (LoudnessPlot::yForLufs (data, range.getEnd()), (float) area.getY());
    EXPECT_LE (LoudnessPlot::yForLufs (data, range.getStart()), (float) area.getBottom());
    EXPECT_NEAR (LoudnessPlot::yForLufs (data, -30.0) - LoudnessPlot::yForLufs (data, -24.0),
                 LoudnessPlot::yForLufs (data, -24.0) - LoudnessPlot::yForLufs (data, -18.0), 1.0e-3);
    EXPECT_GT (LoudnessPlot::yForLufs (data, -30.0), LoudnessPlot::yForLufs (data, -24.0));
}

TEST (LoudnessPlot, OutputCurveRunsAtTheOutputsShortTermLoudness)
{
    // The output's tone (peak 0.25 in both channels) is -12.04 LUFS over a
    // whole 3 s window; from 2 s it has filled part of the window, the rest
    // silence. The curve's own colour is brightest along its middle.
    const auto data = halfSilentData();
    const auto image = LoudnessPlot::draw (data);
    const auto area = LoudnessPlot::loudnessArea();
    const auto curve = juce::Colour (LoudnessPlot::Theme::outputCurve);

    for (const double seconds : { 2.5, 3.0, 3.5, 3.95 })
    {
        const int x = area.getX() + juce::roundToInt (seconds / data.durationSeconds * area.getWidth());
        const double expected = -12.04 + 10.0 * std::log10 ((seconds - 2.0) / 3.0);
        int closestRow = -1;
        int closest = 1 << 30;

        for (int y = area.getY(); y < area.getBottom(); ++y)
        {
            const auto c = image.getPixelAt (x, y);
            const int distance = std::abs (c.getRed() - curve.getRed()) + std::abs (c.getGreen() - curve.getGreen())
                                 + std::abs (c.getBlue() - curve.getBlue());

            if (distance < closest)
            {
                closest = distance;
                closestRow = y;
            }
        }

        EXPECT_LT (closest, 40) << seconds << " s";
        EXPECT_NEAR (closestRow, LoudnessPlot::yForLufs (data, expected), 2.0) << seconds << " s";
    }
}

TEST (LoudnessPlot, TitleAndFiguresAreDrawnAsText)
{
    // Text is the only thing drawn in the title band's text colour: without a
    // typeface the framework draws none of it.
    const auto isText = isOneOf ({ LoudnessPlot::Theme::text });
    const auto title = LoudnessPlot::titleArea();
    const auto nameArea = title.withWidth (400);

    auto data = halfSilentData();
    const auto withName = LoudnessPlot::draw (data);
    EXPECT_GT (countPixels (withName, nameArea, isText), 150);

    data.fileName = {};
    const auto withoutName = LoudnessPlot::draw (data);
    EXPECT_EQ (countPixels (withoutName, nameArea, isText), 0);

    // The figures on the right: a target adds its gain and the limiter's tiles.
    const auto tiles = title.withLeft (title.getWidth() / 2);
    const auto withoutTarget = countPixels (withName, tiles, isText);
    EXPECT_GT (withoutTarget, 300);

    data.targetLufs = -16.0;
    data.ceilingDbtp = -1.0;
    data.gainDb = 6.0;
    data.limiterReductionDb = 1.5;
    EXPECT_GT (countPixels (LoudnessPlot::draw (data), tiles, isText), withoutTarget + 100);
}

TEST (LoudnessPlot, OutputsFiguresAreTheReportsAndDrawnAboveTheLoudnessPanel)
{
    // The record's measurement, as --analyze and the report give it, reaches
    // the picture: the range, the loudest readings and the sample peak.
    FileRecord record;
    record.output = "out/talk.wav";
    record.loudnessAfter = LoudnessMeter::Measurement { -16.0, 7.25, -1.0, -1.5, -9.75, -12.5 };
    const auto described = PlotData::describe (record, RenderOptions {});
    EXPECT_EQ (described.rangeAfter, 7.25);
    EXPECT_EQ (described.maxMomentaryAfter, -9.75);
    EXPECT_EQ (described.maxShortTermAfter, -12.5);
    EXPECT_EQ (described.samplePeakAfter, -1.5);

    // Drawn as text in the row over the panel, left of the legend; nothing
    // there without a measurement.
    const auto panel = LoudnessPlot::loudnessArea();
    const juce::Rectangle<int> row (panel.getX(), panel.getY() - 22, panel.getWidth() / 2, 16);
    const auto isText = isOneOf ({ LoudnessPlot::Theme::secondaryText });

    auto data = halfSilentData();
    EXPECT_EQ (countPixels (LoudnessPlot::draw (data), row, isText), 0);

    data.rangeAfter = described.rangeAfter;
    data.maxMomentaryAfter = described.maxMomentaryAfter;
    data.maxShortTermAfter = described.maxShortTermAfter;
    data.samplePeakAfter = described.samplePeakAfter;
    EXPECT_GT (countPixels (LoudnessPlot::draw (data), row, isText), 60);
}

TEST (LoudnessPlot, TimeAxisInMinutesAndSecondsWithRoundSteps)
{
    struct Case
    {
        double duration, step;
    };

    for (const auto& c : { Case { 0.5, 1.0 }, Case { 12.4, 2.0 }, Case { 60.0, 10.0 }, Case { 61.0, 10.0 },
                           Case { 600.0, 60.0 }, Case { 3600.0, 600.0 }, Case { 3.0 * 3600.0, 1800.0 },
                           Case { 10.0 * 3600.0, 3600.0 }, Case { 30.0 * 3600.0, 3.0 * 3600.0 } })
    {
        const auto step = LoudnessPlot::timeStep (c.duration);
        EXPECT_EQ (step, c.step) << c.duration;
        EXPECT_LE (c.duration / step, 10.0) << c.duration;
    }

    struct Text
    {
        double seconds;
        bool withHours;
        const char* text;
    };

    for (const auto& t : { Text { 0.0, false, "0:00" }, Text { 59.6, false, "1:00" }, Text { 754.0, false, "12:34" },
                           Text { 3725.0, true, "1:02:05" }, Text { 10800.0, true, "3:00:00" } })
        EXPECT_EQ (LoudnessPlot::formatTime (t.seconds, t.withHours), t.text) << t.seconds;
}

#include "LoudnessPlot.h"

#include "LoudnessTable.h"

#include "platform/HelveticaTypeface.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>

namespace
{
constexpr int plotLeft = 84;  // room for the axes' labels
constexpr int plotRight = 32; // room for the last time label to stand centred
constexpr int titleHeight = 104;
constexpr int waveformTop = 124;
constexpr int waveformHeight = 170;
constexpr int panelGap = 16;
constexpr int loudnessTop = waveformTop + 2 * (waveformHeight + panelGap) + 16;
constexpr int loudnessHeight = 320;
constexpr float panelPadding = 8.0f; // between a panel's edge and the scale's ends

// Below BS.1770's absolute gate a short-term value is no programme to speak of:
// the curve breaks there.
constexpr double gateLufs = -70.0;
constexpr double loudnessDepth = 48.0;
constexpr double loudnessStep = 6.0;

juce::Colour colour (juce::uint32 argb)
{
    return juce::Colour (argb);
}

/** The face the plug-in window draws in: built in where the system has no
    Helvetica, so text is drawn on a machine without a display or fonts. */
juce::Font font (float height)
{
    const auto face = quorvel::platform::helveticaReplacement();
#if JUCE_MAJOR_VERSION >= 8
    return face != nullptr ? juce::Font (juce::FontOptions (face).withHeight (height))
                           : juce::Font (juce::FontOptions ("Helvetica", height, juce::Font::plain));
#else
    return face != nullptr ? juce::Font (face).withHeight (height) : juce::Font ("Helvetica", height, juce::Font::plain);
#endif
}

float textWidth (const juce::Font& f, const juce::String& text)
{
#if JUCE_MAJOR_VERSION >= 8
    return juce::GlyphArrangement::getStringWidth (f, text);
#else
    return f.getStringWidthFloat (text);
#endif
}

/** A figure as the table prints it ("n/a", "-inf"), with a true minus sign. */
juce::String figure (double value, int decimals, bool withPlus = false)
{
    auto text = LoudnessTable::formatValue (value, decimals);

    if (withPlus && std::isfinite (value) && ! text.startsWithChar ('-') && text != "0.0")
        text = "+" + text;

    return text.replace ("-", juce::String (juce::CharPointer_UTF8 ("\xe2\x88\x92")));
}

/** "48 kHz", "44.1 kHz", "22.05 kHz". */
juce::String formatRate (double sampleRate)
{
    return juce::String (sampleRate / 1000.0, 3).trimCharactersAtEnd ("0").trimCharactersAtEnd (".") + " kHz";
}

double plotDuration (const PlotData& data)
{
    if (data.durationSeconds > 0.0)
        return data.durationSeconds;

    const auto& curve = data.after.loudness;
    return std::max (1.0e-3, (double) curve.lufs.size() * curve.secondsPerPoint);
}

float xForTime (const PlotData& data, double seconds)
{
    const auto area = LoudnessPlot::loudnessArea();
    return (float) area.getX() + (float) (seconds / plotDuration (data)) * (float) area.getWidth();
}

void drawPanel (juce::Graphics& g, juce::Rectangle<int> area)
{
    g.setColour (colour (LoudnessPlot::Theme::panel));
    g.fillRect (area);
    g.setColour (colour (LoudnessPlot::Theme::panelEdge));
    g.drawRect (area.expanded (1), 1);
}

void drawTimeGrid (juce::Graphics& g, const PlotData& data, juce::Rectangle<int> area)
{
    const auto step = LoudnessPlot::timeStep (plotDuration (data));
    g.setColour (colour (LoudnessPlot::Theme::grid));

    for (double t = step; t < plotDuration (data); t += step)
        g.fillRect (juce::roundToInt (xForTime (data, t)), area.getY(), 1, area.getHeight());
}

/** A small label in a panel's top left corner, with a swatch of its colour. */
void drawPanelLabel (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& text, juce::uint32 swatch)
{
    const int x = area.getX() + 10, y = area.getY() + 8;
    const auto f = font (13.0f);

    // On a chip of the panel's colour: a loud waveform reaches up to here.
    g.setColour (colour (LoudnessPlot::Theme::panel));
    g.fillRect (x - 5, y - 2, 16 + (int) std::ceil (textWidth (f, text)) + 10, 20);
    g.setColour (colour (swatch));
    g.fillRect (x, y + 3, 10, 10);
    g.setFont (f);
    g.setColour (colour (LoudnessPlot::Theme::secondaryText));
    g.drawText (text, x + 16, y, 400, 16, juce::Justification::centredLeft, false);
}

void drawWaveform (juce::Graphics& g, const PlotData& data, const PlotData::Waveform& waveform,
                   juce::Rectangle<int> area, const juce::String& label, juce::uint32 peakColour, juce::uint32 rmsColour)
{
    drawPanel (g, area);
    drawTimeGrid (g, data, area);

    const float centre = (float) area.getCentreY();
    const float fullScale = LoudnessPlot::fullScaleHeight();
    const auto yFor = [&] (float value) { return juce::roundToInt (centre - juce::jlimit (-1.0f, 1.0f, value) * fullScale); };

    // -6 dBFS either side, full scale at the ends, the axis through the middle.
    g.setFont (font (12.0f));

    for (const float value : { 1.0f, 0.5f, -0.5f, -1.0f })
    {
        const int y = yFor (value);
        g.setColour (colour (LoudnessPlot::Theme::grid));
        g.fillRect (area.getX(), y, area.getWidth(), 1);
        g.setColour (colour (LoudnessPlot::Theme::dimText));
        g.drawText (std::abs (value) == 1.0f ? "0 dB" : figure (-6.0, 0), area.getX() - 60, y - 8, 52, 16,
                    juce::Justification::centredRight, false);
    }

    g.setColour (colour (LoudnessPlot::Theme::zeroLine));
    g.fillRect (area.getX(), (int) centre, area.getWidth(), 1);

    // One column of data per pixel as collected; any other count is spread
    // over the pixels, each pixel taking the extremes of its columns.
    const auto numColumns = (int) waveform.highest.size();

    for (int x = 0; x < area.getWidth() && numColumns > 0; ++x)
    {
        const int first = (int) ((juce::int64) x * numColumns / area.getWidth());
        const int last = std::max (first + 1, (int) ((juce::int64) (x + 1) * numColumns / area.getWidth()));
        float low = 0.0f, high = 0.0f, rms = 0.0f;

        for (int c = first; c < last && c < numColumns; ++c)
        {
            low = std::min (low, waveform.lowest[(size_t) c]);
            high = std::max (high, waveform.highest[(size_t) c]);
            rms = std::max (rms, waveform.rms[(size_t) c]);
        }

        // What rounds to no height is silence, or noise below one pixel: left blank.
        const int top = yFor (high), bottom = yFor (low);

        if (bottom <= top)
            continue;

        g.setColour (colour (peakColour));
        g.fillRect (area.getX() + x, top, 1, bottom - top);

        const int rmsTop = std::max (top, yFor (rms)), rmsBottom = std::min (bottom, yFor (-rms));

        if (rmsBottom > rmsTop)
        {
            g.setColour (colour (rmsColour));
            g.fillRect (area.getX() + x, rmsTop, 1, rmsBottom - rmsTop);
        }
    }

    drawPanelLabel (g, area, label, rmsColour);
}

/** The curve's stretches above the gate, each as a path; with `filled`,
    closed down to the panel's floor. Points that fall in one pixel column
    become one vertex at their mean height: a long file's thousands of points
    would otherwise zig-zag within each column, which looks no different but
    costs the rasteriser memory for every crossing of every row. */
juce::Path curvePath (const PlotData& data, const PlotData::LoudnessCurve& curve, bool filled)
{
    juce::Path path;
    const auto floorY = (float) LoudnessPlot::loudnessArea().getBottom();
    const auto lowest = LoudnessPlot::loudnessRange (data).getStart();
    bool inStretch = false;
    float stretchStartX = 0.0f, lastX = 0.0f;

    // The pixel column being gathered, and the points in it so far.
    int column = 0, pointsInColumn = 0;
    float columnX = 0.0f, columnYSum = 0.0f;

    const auto addVertex = [&]
    {
        if (pointsInColumn == 0)
            return;

        const auto y = columnYSum / (float) pointsInColumn;

        if (! inStretch)
        {
            path.startNewSubPath (columnX, y);
            stretchStartX = columnX;
            inStretch = true;
        }
        else
        {
            path.lineTo (columnX, y);
        }

        lastX = columnX;
        pointsInColumn = 0;
        columnYSum = 0.0f;
    };

    const auto closeStretch = [&]
    {
        addVertex();

        if (inStretch && filled)
        {
            path.lineTo (lastX, floorY);
            path.lineTo (stretchStartX, floorY);
            path.closeSubPath();
        }

        inStretch = false;
    };

    for (size_t i = 0; i < curve.lufs.size(); ++i)
    {
        const double lufs = curve.lufs[i];

        if (! (lufs >= gateLufs))
        {
            closeStretch();
            continue;
        }

        const auto x = xForTime (data, (double) (i + 1) * curve.secondsPerPoint);

        if (pointsInColumn > 0 && (int) std::floor (x) != column)
            addVertex();

        column = (int) std::floor (x);
        columnX = x;
        columnYSum += LoudnessPlot::yForLufs (data, std::max (lufs, lowest));
        ++pointsInColumn;
    }

    closeStretch();
    return path;
}

void drawLegend (juce::Graphics& g, juce::Rectangle<int> area, bool withTarget)
{
    struct Entry
    {
        const char* name;
        juce::uint32 colour;
    };

    std::vector<Entry> entries { { "Input", LoudnessPlot::Theme::inputCurve }, { "Output", LoudnessPlot::Theme::outputCurve } };

    if (withTarget)
        entries.push_back ({ "Target", LoudnessPlot::Theme::target });

    const auto f = font (13.0f);
    g.setFont (f);
    float x = (float) area.getRight();

    for (auto it = entries.rbegin(); it != entries.rend(); ++it)
    {
        const auto w = textWidth (f, it->name);
        x -= w;
        g.setColour (colour (LoudnessPlot::Theme::secondaryText));
        g.drawText (it->name, juce::Rectangle<float> (x, (float) area.getY() - 22.0f, w + 2.0f, 16.0f),
                    juce::Justification::centredLeft, false);
        x -= 22.0f;
        g.setColour (colour (it->colour));
        g.fillRect (x, (float) area.getY() - 15.0f, 16.0f, 2.0f);
        x -= 18.0f;
    }
}

/** The output's other figures, as --analyze prints them, in the row above
    the loudness panel, left of the legend. */
void drawOutputFigures (juce::Graphics& g, const PlotData& data, juce::Rectangle<int> area)
{
    if (! data.rangeAfter)
        return;

    const juce::String dot (juce::CharPointer_UTF8 (" \xc2\xb7 "));
    const auto value = [] (const std::optional<double>& v, const char* unit)
    {
        // Two decimals, as --analyze prints them: one would round the same
        // figure to either side on the page and here.
        const auto text = figure (v.value_or (std::numeric_limits<double>::quiet_NaN()), 2);
        return text == "n/a" ? text : text + " " + unit;
    };

    const juce::String line = "Output: LRA " + value (data.rangeAfter, "LU") + dot + "max momentary "
                              + value (data.maxMomentaryAfter, "LUFS") + dot + "max short-term "
                              + value (data.maxShortTermAfter, "LUFS") + dot + "sample peak "
                              + value (data.samplePeakAfter, "dBFS");
    g.setFont (font (13.0f));
    g.setColour (colour (LoudnessPlot::Theme::secondaryText));
    g.drawText (line, area.getX(), area.getY() - 22, area.getWidth() / 2, 16, juce::Justification::centredLeft, true);
}

void drawLoudness (juce::Graphics& g, const PlotData& data)
{
    const auto area = LoudnessPlot::loudnessArea();
    drawPanel (g, area);
    drawTimeGrid (g, data, area);

    const auto range = LoudnessPlot::loudnessRange (data);
    g.setFont (font (12.0f));

    for (double lufs = range.getEnd(); lufs >= range.getStart(); lufs -= loudnessStep)
    {
        const int y = juce::roundToInt (LoudnessPlot::yForLufs (data, lufs));
        g.setColour (colour (LoudnessPlot::Theme::grid));
        g.fillRect (area.getX(), y, area.getWidth(), 1);
        g.setColour (colour (LoudnessPlot::Theme::dimText));
        g.drawText (figure (lufs, 0), area.getX() - 60, y - 8, 52, 16, juce::Justification::centredRight, false);
    }

    g.setColour (colour (LoudnessPlot::Theme::secondaryText));
    g.drawText ("LUFS", area.getX() - 60, area.getY() - 22, 52, 16, juce::Justification::centredRight, false);

    if (data.after.loudness.lufs.empty() && data.before.loudness.lufs.empty())
    {
        g.setFont (font (15.0f));
        g.drawText ("Loudness is measured in mono or stereo at 8 kHz or more", area, juce::Justification::centred, false);
    }

    {
        juce::Graphics::ScopedSaveState clipped (g);
        g.reduceClipRegion (area);

        g.setColour (colour (LoudnessPlot::Theme::outputCurve).withAlpha (0.14f));
        g.fillPath (curvePath (data, data.after.loudness, true));
        g.setColour (colour (LoudnessPlot::Theme::inputCurve).withAlpha (0.85f));
        g.strokePath (curvePath (data, data.before.loudness, false), juce::PathStrokeType (1.25f));
        g.setColour (colour (LoudnessPlot::Theme::outputCurve));
        g.strokePath (curvePath (data, data.after.loudness, false),
                      juce::PathStrokeType (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

        // The target over the curves: an output that meets it runs along it.
        if (data.targetLufs)
        {
            const int y = juce::roundToInt (LoudnessPlot::yForLufs (data, *data.targetLufs));
            g.setColour (colour (LoudnessPlot::Theme::target));
            g.fillRect (area.getX(), y, area.getWidth(), 1);

            // Its label on a chip of the panel's colour, above the line where
            // there is room, so the curves cannot hide it.
            const auto f = font (13.0f);
            const auto label = "target " + figure (*data.targetLufs, 1) + " LUFS";
            const auto labelWidth = (int) std::ceil (textWidth (f, label)) + 12;
            const int labelY = y - area.getY() > 28 ? y - 22 : y + 5;
            const juce::Rectangle<int> chip (area.getRight() - 10 - labelWidth, labelY, labelWidth, 18);
            g.setColour (colour (LoudnessPlot::Theme::panel));
            g.fillRect (chip);
            g.setColour (colour (LoudnessPlot::Theme::target));
            g.setFont (f);
            g.drawText (label, chip, juce::Justification::centred, false);
        }
    }

    drawPanelLabel (g, area, "Short-term loudness (3 s)", LoudnessPlot::Theme::outputCurve);
    drawLegend (g, area, data.targetLufs.has_value());
    drawOutputFigures (g, data, area);

    // The time axis under the loudness panel, for all three.
    const auto duration = plotDuration (data);
    const auto step = LoudnessPlot::timeStep (duration);
    const bool withHours = duration >= 3600.0;
    g.setFont (font (12.0f));

    for (double t = 0.0; t <= duration + 1.0e-9; t += step)
    {
        const int x = juce::roundToInt (xForTime (data, t));
        g.setColour (colour (LoudnessPlot::Theme::panelEdge));
        g.fillRect (x, area.getBottom() + 1, 1, 5);
        g.setColour (colour (LoudnessPlot::Theme::secondaryText));
        g.drawText (LoudnessPlot::formatTime (t, withHours), x - 40, area.getBottom() + 7, 80, 16,
                    juce::Justification::centred, false);
    }
}

void drawTitle (juce::Graphics& g, const PlotData& data)
{
    const auto area = LoudnessPlot::titleArea();
    g.setColour (colour (LoudnessPlot::Theme::titleBand));
    g.fillRect (area);
    g.setColour (colour (LoudnessPlot::Theme::panelEdge));
    g.fillRect (area.getX(), area.getBottom() - 1, area.getWidth(), 1);

    // The figures, right to left, each a caption over its value.
    struct Tile
    {
        juce::String caption, value;
    };

    std::vector<Tile> tiles;
    const auto lufs = [] (const std::optional<double>& v) { return v ? figure (*v, 1) + " LUFS" : juce::String ("n/a"); };
    tiles.push_back ({ "INPUT", lufs (data.loudnessBefore) });
    tiles.push_back ({ "OUTPUT", lufs (data.loudnessAfter) });
    tiles.push_back ({ "TRUE PEAK", data.truePeakAfter ? figure (*data.truePeakAfter, 1) + " dBTP" : juce::String ("n/a") });

    if (data.targetLufs)
    {
        tiles.push_back ({ "GAIN", data.gainDb ? figure (*data.gainDb, 1, true) + " dB" : juce::String ("n/a") });
        tiles.push_back ({ "LIMITER MAX",
                           data.limiterReductionDb ? figure (-*data.limiterReductionDb, 1) + " dB" : juce::String ("n/a") });
    }

    constexpr int tileWidth = 148;
    int x = area.getRight() - 24 - tileWidth * (int) tiles.size();
    const int tilesLeft = x;

    for (const auto& tile : tiles)
    {
        g.setColour (colour (LoudnessPlot::Theme::panelEdge));
        g.fillRect (x, area.getY() + 22, 1, 60);
        g.setFont (font (12.0f));
        g.setColour (colour (LoudnessPlot::Theme::secondaryText));
        g.drawText (tile.caption, x + 14, area.getY() + 24, tileWidth - 18, 16, juce::Justification::centredLeft, false);
        g.setFont (font (23.0f));
        g.setColour (colour (LoudnessPlot::Theme::text));
        g.drawText (tile.value, x + 14, area.getY() + 46, tileWidth - 18, 30, juce::Justification::centredLeft, true);
        x += tileWidth;
    }

    // The file, then how it was rendered.
    const int textLeft = 24, textRoom = tilesLeft - textLeft - 24;
    g.setFont (font (28.0f));
    g.setColour (colour (LoudnessPlot::Theme::text));
    g.drawText (data.fileName, textLeft, area.getY() + 18, textRoom, 36, juce::Justification::centredLeft, true);

    const juce::String dot (juce::CharPointer_UTF8 (" \xc2\xb7 "));
    juce::StringArray facts;
    facts.add ("Mode " + data.modeName);

    if (data.targetLufs)
        facts.add ("target " + figure (*data.targetLufs, 1) + " LUFS, ceiling "
                   + figure (data.ceilingDbtp.value_or (0.0), 1) + " dBTP");

    if (data.sampleRate > 0.0)
        facts.add (formatRate (data.sampleRate) + " "
                   + (data.numChannels == 1 ? "mono" : data.numChannels == 2 ? "stereo" : juce::String (data.numChannels) + " channels"));

    facts.add (LoudnessPlot::formatTime (data.durationSeconds, data.durationSeconds >= 3600.0));

    if (data.encoding.isNotEmpty())
        facts.add (data.encoding);

    g.setFont (font (15.0f));
    g.setColour (colour (LoudnessPlot::Theme::secondaryText));
    g.drawText (facts.joinIntoString (dot), textLeft, area.getY() + 60, textRoom, 22, juce::Justification::centredLeft, true);
}

void drawFooter (juce::Graphics& g)
{
    g.setFont (font (12.0f));
    g.setColour (colour (LoudnessPlot::Theme::dimText));
    const auto area = LoudnessPlot::loudnessArea();
    const juce::String dot (juce::CharPointer_UTF8 (" \xc2\xb7 "));
    g.drawText ("Waveforms: peak (outer) and RMS (inner) of all channels" + dot
                    + "Loudness: ITU-R BS.1770 / EBU R128 short-term, 3 s window",
                area.getX(), LoudnessPlot::height - 24, area.getWidth(), 16, juce::Justification::centredLeft, false);
    g.drawText ("orvanta-render", area.getX(), LoudnessPlot::height - 24, area.getWidth(), 16,
                juce::Justification::centredRight, false);
}
} // namespace

juce::Rectangle<int> LoudnessPlot::titleArea()
{
    return { 0, 0, width, titleHeight };
}

juce::Rectangle<int> LoudnessPlot::inputWaveformArea()
{
    return { plotLeft, waveformTop, width - plotLeft - plotRight, waveformHeight };
}

juce::Rectangle<int> LoudnessPlot::outputWaveformArea()
{
    return inputWaveformArea().translated (0, waveformHeight + panelGap);
}

juce::Rectangle<int> LoudnessPlot::loudnessArea()
{
    return { plotLeft, loudnessTop, width - plotLeft - plotRight, loudnessHeight };
}

float LoudnessPlot::fullScaleHeight()
{
    return (float) waveformHeight / 2.0f - panelPadding;
}

juce::Range<double> LoudnessPlot::loudnessRange (const PlotData& data)
{
    double loudest = -30.0; // a quiet file still gets a scale that shows common targets

    for (const auto* curve : { &data.before.loudness, &data.after.loudness })
        for (const auto lufs : curve->lufs)
            if (std::isfinite (lufs))
                loudest = std::max (loudest, (double) lufs);

    for (const auto& value : { data.targetLufs, data.loudnessAfter })
        if (value && std::isfinite (*value))
            loudest = std::max (loudest, *value);

    const auto top = std::min (0.0, loudnessStep * std::ceil ((loudest + 3.0) / loudnessStep));
    return { top - loudnessDepth, top };
}

float LoudnessPlot::yForLufs (const PlotData& data, double lufs)
{
    const auto range = loudnessRange (data);
    const auto area = loudnessArea();
    const auto span = (float) area.getHeight() - 2.0f * panelPadding;
    return (float) area.getY() + panelPadding + (float) ((range.getEnd() - lufs) / range.getLength()) * span;
}

juce::String LoudnessPlot::formatTime (double seconds, bool withHours)
{
    const auto total = (juce::int64) std::llround (std::max (0.0, seconds));
    const auto ss = juce::String (total % 60).paddedLeft ('0', 2);

    if (withHours)
        return juce::String (total / 3600) + ":" + juce::String (total / 60 % 60).paddedLeft ('0', 2) + ":" + ss;

    return juce::String (total / 60) + ":" + ss;
}

double LoudnessPlot::timeStep (double durationSeconds)
{
    for (const double step : { 1.0, 2.0, 5.0, 10.0, 15.0, 30.0, 60.0, 120.0, 300.0, 600.0, 900.0, 1800.0 })
        if (durationSeconds / step <= 10.0)
            return step;

    return 3600.0 * std::ceil (durationSeconds / 36000.0);
}

juce::Image LoudnessPlot::draw (const PlotData& data)
{
    // The built-in face loads its glyphs on first use, and the framework does
    // not promise that is safe on two threads at once: one picture at a time.
    static std::mutex drawing;
    const std::scoped_lock lock (drawing);

    juce::Image image (juce::Image::RGB, width, height, true);
    juce::Graphics g (image);
    g.fillAll (colour (Theme::background));

    drawTitle (g, data);
    drawWaveform (g, data, data.before.waveform, inputWaveformArea(), "Input", Theme::inputPeak, Theme::inputRms);
    drawWaveform (g, data, data.after.waveform, outputWaveformArea(), "Output", Theme::outputPeak, Theme::outputRms);
    drawLoudness (g, data);
    drawFooter (g);
    return image;
}

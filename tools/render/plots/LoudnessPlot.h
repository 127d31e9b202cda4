#pragma once

#include "PlotData.h"

#include <juce_graphics/juce_graphics.h>

/** Draws the picture of one rendered file: a title band with its figures, the
    input's and the output's waveforms stacked, and both short-term loudness
    curves over time with the target line, in the plug-in window's dark grey.

    The picture is always width x height pixels; the three panels share one
    time axis. Nothing here reads a file: it draws PlotData. */
class LoudnessPlot final
{
public:
    static constexpr int width = 1600;
    static constexpr int height = 900;

    /** The colours, as ARGB. Waveforms and curves are drawn in exact colours
        on whole pixels, so a picture can be checked for them. */
    struct Theme
    {
        static constexpr juce::uint32 background = 0xff303030; // the plug-in window's
        static constexpr juce::uint32 titleBand = 0xff1c1c1c;
        static constexpr juce::uint32 panel = 0xff262626;
        static constexpr juce::uint32 panelEdge = 0xff484848;
        static constexpr juce::uint32 grid = 0xff363636;
        static constexpr juce::uint32 zeroLine = 0xff4a4a4a;
        static constexpr juce::uint32 text = 0xffe0e0e0;
        static constexpr juce::uint32 secondaryText = 0xffa0a0a0;
        static constexpr juce::uint32 dimText = 0xff707070;
        static constexpr juce::uint32 inputPeak = 0xff5c5c5c;
        static constexpr juce::uint32 inputRms = 0xff8a8a8a;
        static constexpr juce::uint32 outputPeak = 0xff2f6f96;
        static constexpr juce::uint32 outputRms = 0xff5fb0de;
        static constexpr juce::uint32 inputCurve = 0xff9a9a9a;
        static constexpr juce::uint32 outputCurve = 0xff5fb0de;
        static constexpr juce::uint32 target = 0xffe8a33d;
    };

    /** Where the parts are drawn. The waveform and loudness panels span the
        same columns: one waveform column per pixel. */
    static juce::Rectangle<int> titleArea();
    static juce::Rectangle<int> inputWaveformArea();
    static juce::Rectangle<int> outputWaveformArea();
    static juce::Rectangle<int> loudnessArea();
    static int waveformColumns() { return inputWaveformArea().getWidth(); }

    /** The sample value 1 (full scale) is this far above a waveform panel's centre. */
    static float fullScaleHeight();

    /** The loudness panel's scale for this data, in LUFS: whole 6 LU steps, at
        least 3 LU above the loudest point, the target and the output's
        integrated loudness, 48 LU deep. */
    static juce::Range<double> loudnessRange (const PlotData& data);

    /** The row a loudness is drawn at in the loudness panel. */
    static float yForLufs (const PlotData& data, double lufs);

    /** The picture; safe to call on several threads at once. */
    static juce::Image draw (const PlotData& data);

    /** Seconds as the time axis shows them: m:ss, or h:mm:ss from an hour. */
    static juce::String formatTime (double seconds, bool withHours);

    /** The time axis's step: 1, 2, 5, 10, 15, 30 s, 1, 2, 5, 10, 15, 30 min or
        whole hours, the smallest that leaves at most ten steps. */
    static double timeStep (double durationSeconds);
};

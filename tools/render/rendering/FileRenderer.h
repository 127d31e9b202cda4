#pragma once

#include "AudioInput.h"
#include "LoudnessMeter.h"
#include "OutputFormat.h"
#include "RenderOptions.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>
#include <optional>

/** Runs one audio file through OrvantaAudioProcessor the way a host does: the
    mode set first, then prepareToPlay, then blocks of the chosen size. */
class FileRenderer
{
public:
    /** Called now and then with the fraction done (0 to 1), for inputs longer
        than a few seconds. */
    using ProgressCallback = std::function<void (double fractionDone)>;

    /** Called once the input is open and found processable, before any audio
        is read. */
    using OpenedCallback = std::function<void (const AudioInput& input)>;

    struct Result
    {
        bool ok = false;
        juce::String error; // one line, set when ok is false

        /** One line for the user when the file was written but its loudness
            target could not be met (silence, too short to measure, held down
            by the ceiling); empty otherwise. */
        juce::String note;

        /** With options.measuresLoudness(): the input as read and the output as
            written (measured from the finished file, read back). Without
            options.analyze they are left out for a rate the meter does not
            measure, which --analyze refuses. */
        std::optional<LoudnessMeter::Measurement> inputLoudness, outputLoudness;

        /** With a target: the gain the written file was made with (0 when the
            file had no loudness to bring), and the most the limiter took
            away on top of it, in dB (none when the file had no loudness). */
        std::optional<double> gainDb, limiterReductionDb;

        /** The output's codec as a user knows it ("FLAC", "MP3", ...), and
            for a lossy one its bit rate and the rate it was encoded at. */
        juce::String outputCodec;
        std::optional<int> bitrateKbps, outputSampleRate;

        /** A lossy output with a target: how many times it was encoded. */
        int encodings = 0;

        /** With options.keepsExistingOutputs: the output appeared while this
            file was rendered (another run wrote it), and was kept. */
        bool outputAppeared = false;
    };

    /** Renders options.inputPath into options.outputPath through a temporary file,
        renamed into place only when everything was written and read back. With
        options.analyze it also measures both. With options.jobs above 1,
        reading, the chain and writing run on threads of their own
        (BlockPipeline), with the same result.

        Without a target the chain's output is written as it comes
        (OutputWriting::writeThroughChain). With options.target the chain runs
        once into a spool and is written from there as the target takes
        (TargetRender; a lossy output through DeliveredTarget). Memory does not
        depend on the file's length. Each file stands alone, so a batch calls
        this once per file, on any thread: nothing is shared between two
        calls. */
    static Result render (const RenderOptions& options, const ProgressCallback& progress,
                          const OpenedCallback& opened = {});

    /** Whether the processor can take this input (mono or stereo, a sample rate
        it works at); an empty string when it can, else one line to follow
        "cannot read FILE: ". */
    static juce::String checkProcessable (const AudioInput& input);

    /** Every sample of `input` through the processor into `writer`, whose sample
        format `output` describes, then the input's own end-of-file checks. The
        names appear only in messages. Each block read also goes into
        `inputMeter` when one is given, before the processor changes it. */
    static Result process (AudioInput& input, juce::AudioFormatWriter& writer, const OutputFormat& output, float modeValue,
                           int blockSize, const ProgressCallback& progress, const juce::String& inputName,
                           const juce::String& outputName, LoudnessMeter* inputMeter = nullptr);
};

// EarlyCheck: a lossy encoding judged at a checkpoint, and given up there when it would miss.
#pragma once

#include "IntegratedLoudness.h"
#include "LoudnessMeter.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <atomic>
#include <memory>

/** A lossy encoding that may be given up part-way: where, after its first
    stretch, what the encoder changed shows it would miss its target, it is
    not worth finishing. */
struct EarlyCheck
{
    double targetLufs, ceilingDbtp;
    double finalEncodedLufs; // the whole file going into the encoder, as measured without encoding
    juce::int64 checkpointFrames; // at the encoder's rate

    // Stop at the checkpoint whatever it shows: a trial of the encoder.
    bool stopAtCheckpoint = false;

    // Set once the checkpoint is passed; when it measured (not silence); when
    // the encoding was given up.
    bool decided = false, measured = false, abandoned = false;
    double offsetLu = 0.0; // what the encoder changed the loudness by, up to the checkpoint
    double truePeakDbtp = 0.0; // the delivered true peak up to the checkpoint

    static constexpr double tolerance = 0.15; // LU: the verified encoding keeps to 0.1

    /** Once both stretches are measured: `decoded` is what was delivered up
        to the checkpoint, `goingInLufs` what went into the encoder over the
        same stretch. True when the encoding is given up. */
    bool decide (const LoudnessMeter::Measurement& decoded, double goingInLufs);

    /** The loudness of the audio going into the encoder up to the checkpoint,
        counted at the input's rate: the early check compares like with like.
        Written by the step that measures, read by the writing's consumer. */
    class GoingIn final
    {
    public:
        /** `checkpoint` at the input's rate; at 0 or below nothing is measured. */
        GoingIn (int numChannels, double sampleRate, juce::int64 checkpoint);

        void add (const float* const* channels, int numFrames);

        /** Not a number until the checkpoint is reached. */
        double getLufs() const noexcept { return atCheckpoint.load(); }

    private:
        const juce::int64 checkpoint;
        std::unique_ptr<IntegratedLoudness> meter;
        std::atomic<double> atCheckpoint;
        juce::int64 framesIn = 0;
    };
};

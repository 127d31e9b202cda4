#pragma once

// Sine tones in stretches of set level, the signals EBU Tech 3341 and 3342
// define their test cases with, made while they are consumed so that minutes of
// audio take no more memory than one block.

#include <functional>
#include <vector>

namespace testtones
{
struct Stretch
{
    double seconds;
    double frequency;
    double amplitude;    // peak, 1 = full scale
    double phaseDegrees; // of the first sample of the signal
    double fadeInSeconds = 0.0; // raised cosine from silence
};

/** A 1 kHz stretch at a peak level in dBFS. */
Stretch oneKilohertz (double seconds, double levelDbfs);

/** Digital silence for `seconds`. */
Stretch silence (double seconds);

/** Receives one block: `numFrames` samples in each channel. */
using BlockSink = std::function<void (const float* const* channels, int numChannels, int numFrames)>;

/** The stretches one after the other, the same in every channel, in blocks of
    at most `blockSize`. Time runs on across stretches, so a tone that keeps its
    frequency keeps its phase. Returns the largest magnitude of any sample, as
    the float samples handed out hold it. */
float generate (const std::vector<Stretch>& stretches, int numChannels, double sampleRate, int blockSize,
                const BlockSink& sink);
} // namespace testtones

#pragma once

// Speech-like test signals for the loudness target: syllables (a voiced
// harmonic tone or a burst of noise, each with its own envelope) in words, with
// pauses between words and longer ones between phrases, so the meter's gates
// and the limiter's release see what they see in speech. Deterministic: the
// same seed gives the same samples.

#include <vector>

namespace testspeech
{
/** `seconds` of speech-like sound per channel, peaking at `peak` (1 = full
    scale); stereo channels differ a little, as two microphones would. Pauses
    are digital silence. */
std::vector<std::vector<float>> speech (int numChannels, double sampleRate, double seconds, double peak, unsigned seed);

/** A noise bed `bedLevel` (peak) with single-sample clicks of `clickLevel`
    every 0.7 s, alternating in sign. */
std::vector<std::vector<float>> clicksOnBed (int numChannels, double sampleRate, double seconds, double bedLevel,
                                             double clickLevel, unsigned seed);

/** A tone at a quarter of the sample rate whose samples fall 45 degrees from
    its peaks: every sample is +-amplitude / sqrt 2, the true peak 3 dB higher. */
std::vector<std::vector<float>> quarterRateTone (int numChannels, double sampleRate, double seconds, double amplitude);

/** Adds `burst` into `signal` for `burstSeconds` every `everySeconds`. */
void addBursts (std::vector<std::vector<float>>& signal, const std::vector<std::vector<float>>& burst, double sampleRate,
                double everySeconds);
} // namespace testspeech

#pragma once

// Tones at set levels, as the EBU Tech 3341 and 3342 test signals are made:
// a sine that keeps its phase while its level steps from one segment to the next.

#include <vector>

namespace testsignals
{
struct Segment
{
    double levelDbfs; // the sine's peak, per channel
    double seconds;
};

/** A sine of `frequency` through the segments, the same on every channel,
    starting at `phaseDegrees`. The first and last 5 ms fade in and out, as an
    edit would: a tone cut off at full level rings in any interpolator after
    its end, where one meter looks and another does not. */
std::vector<std::vector<float>> tone (int numChannels, double sampleRate, double frequency,
                                      const std::vector<Segment>& segments, double phaseDegrees = 0.0);
} // namespace testsignals

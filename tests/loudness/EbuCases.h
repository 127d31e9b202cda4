#pragma once

// The EBU Tech 3341 and 3342 test signals and their published figures, read
// from tests/loudness/ebu-cases.txt: the one table every face of the meter is
// held to (the web core's Node tests read the same file).

#include "TestSignals.h"

#include <string>
#include <vector>

namespace ebucases
{
enum class Quantity
{
    integrated,
    range,
    truePeak,
    maxMomentary,
    maxShortTerm
};

struct Expected
{
    Quantity quantity;
    double value;
    double below, above; // how far under and over the value a reading may be
};

struct Case
{
    std::string name;
    int numChannels;
    double sampleRate;
    double frequency;   // Hz, when rateDivisor is 0
    double rateDivisor; // else the tone is at the sample rate over this
    double phaseDegrees;
    std::vector<testsignals::Segment> segments;
    std::vector<Expected> expected;

    /** The signal the case describes, at sampleRate. */
    std::vector<std::vector<float>> signal() const;
};

/** Every case of the table; throws std::runtime_error naming the line for a
    line it cannot read. */
std::vector<Case> read (const std::string& path);

const char* nameOf (Quantity quantity);
} // namespace ebucases

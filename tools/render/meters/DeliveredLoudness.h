#pragma once

#include "CompressedEncoder.h"
#include "LoudnessMeter.h"

#include <juce_core/juce_core.h>

#include <optional>

/** Checks and measures a compressed file as it will be delivered: decoded
    once, in full, by the same decoder any compressed input goes through (or
    only its packets compared, see checkPackets). The
    file must decode without damage to the expected length, rate and channels
    (it was just written, so anything else means the writing failed). */
class DeliveredLoudness final
{
public:
    struct Expected
    {
        juce::int64 frames;
        double sampleRate;
        int numChannels;
    };

    struct Result
    {
        std::optional<LoudnessMeter::Measurement> measurement; // set when measured
        juce::String error; // one line, to follow "cannot write FILE: ", set on failure
    };

    /** With `measure` false only checks. */
    static Result check (const juce::File& file, const Expected& expected, bool measure);

    /** Checks that the file holds exactly the packets its encoder wrote, by
        reading them back without decoding: for a file whose packets were
        decoded and measured as they were written. */
    static Result checkPackets (const juce::File& file, const Expected& expected,
                                const CompressedEncoder::WrittenPackets& written);
};

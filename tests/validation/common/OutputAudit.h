#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

/** The pair the plug-in's frame hands to the mode: the left sample limited to
    -30..+20, the right to -20..+20, NaN passed unchanged. Bypass returns exactly
    this, so it gives back finite input within those limits unchanged. */
float frameLimitedLeft (float sample) noexcept;
float frameLimitedRight (float sample) noexcept;

/** Watches a stream of blocks, input beside output, for what the plug-in promises
    whatever the input: in a mode that runs the chain, every sample finite and no
    larger than the ceiling; in bypass, the frame's limited input bit for bit. Keeps
    count of offences and the first one, for the failure message. */
class OutputAudit
{
public:
    enum class Promise
    {
        chain,          // finite, |x| <= ceiling
        limitedInput,   // the frame's limited input, bit for bit
        chainOrBypass   // either: Mode changes while the stream runs
    };

    explicit OutputAudit (Promise promise) noexcept : kept (promise) {}

    void check (const float* inLeft, const float* inRight, const float* outLeft, const float* outRight, int numFrames);

    std::uint64_t framesChecked() const noexcept { return frames; }

    /** Passes when no sample broke the promise. */
    ::testing::AssertionResult result() const;

private:
    bool keeps (float in, float limited, float out) const noexcept;

    Promise kept;
    std::uint64_t frames = 0;
    std::uint64_t offences = 0;
    std::uint64_t firstFrame = 0;
    int firstChannel = 0;
    float firstInput = 0.0f;
    float firstOutput = 0.0f;
};

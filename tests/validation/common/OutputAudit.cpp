/*
 * Checks processed output against the input that produced it, sample by sample, under the promise
 * chosen at construction. check is called once per block and adds to counts kept across calls.
 * result turns those counts into a test assertion that names the first offending sample.
 */
#include "OutputAudit.h"

#include "ValidationCases.h"

#include <cmath>
#include <cstring>
#include <iomanip>
#include <limits>
#include <sstream>

namespace
{
float limited (float sample, float lowest, float highest) noexcept
{
    // Comparisons with NaN are false, so a NaN sample falls through both tests and is returned
    // unchanged.
    if (sample < lowest)
        return lowest;

    if (sample > highest)
        return highest;

    return sample;
}

bool sameBits (float a, float b) noexcept
{
    // Compares bit patterns, so +0 and -0 differ and a value matches only its exact
    // representation.
    return std::memcmp (&a, &b, sizeof a) == 0;
}

std::string show (float value)
{
    std::uint32_t bits;
    std::memcpy (&bits, &value, sizeof bits);
    std::ostringstream text;
    // Prints the value at full precision beside its raw bits, so NaN payloads and signed zeros can
    // be told apart in the message.
    text << std::setprecision (std::numeric_limits<float>::max_digits10) << value << " (0x" << std::hex << std::setw (8)
         << std::setfill ('0') << bits << ")";
    return text.str();
}

const char* describe (OutputAudit::Promise promise)
{
    switch (promise)
    {
        case OutputAudit::Promise::chain: return "finite and within the ceiling";
        case OutputAudit::Promise::limitedInput: return "the limited input, bit for bit";
        case OutputAudit::Promise::chainOrBypass: return "finite and within the ceiling, or the limited input";
    }

    return "";
}
} // namespace

float frameLimitedLeft (float sample) noexcept
{
    return limited (sample, -30.0f, 20.0f);
}

float frameLimitedRight (float sample) noexcept
{
    return limited (sample, -20.0f, 20.0f);
}

bool OutputAudit::keeps (float in, float limitedIn, float out) const noexcept
{
    const bool withinCeiling = std::isfinite (out) && std::abs (out) <= outputCeiling;
    // A NaN passes the frame unchanged, and bypass gives back what the frame passed.
    const bool bypassed = sameBits (out, limitedIn) || (std::isnan (in) && std::isnan (out));

    switch (kept)
    {
        case Promise::chain: return withinCeiling;
        case Promise::limitedInput: return bypassed;
        case Promise::chainOrBypass: return withinCeiling || bypassed;
    }

    return false;
}

void OutputAudit::check (const float* inLeft, const float* inRight, const float* outLeft, const float* outRight, int numFrames)
{
    for (int i = 0; i < numFrames; ++i)
    {
        const bool leftKept = keeps (inLeft[i], frameLimitedLeft (inLeft[i]), outLeft[i]);
        const bool rightKept = keeps (inRight[i], frameLimitedRight (inRight[i]), outRight[i]);

        if (leftKept && rightKept)
            continue;

        // Only the first failing frame is recorded. When both channels fail, the left one is
        // reported, since leftKept is false.
        if (offences == 0)
        {
            firstFrame = frames + (std::uint64_t) i;
            firstChannel = leftKept ? 1 : 0;
            firstInput = leftKept ? inRight[i] : inLeft[i];
            firstOutput = leftKept ? outRight[i] : outLeft[i];
        }

        // Counts samples, not frames: a frame with both channels wrong adds two, which is why
        // result reports out of 2 * frames.
        offences += (std::uint64_t) ! leftKept + (std::uint64_t) ! rightKept;
    }

    // Advanced after the loop, so firstFrame above is an index into the whole stream, not into the
    // block.
    frames += (std::uint64_t) numFrames;
}

::testing::AssertionResult OutputAudit::result() const
{
    if (offences == 0)
        return ::testing::AssertionSuccess() << frames << " frames " << describe (kept);

    return ::testing::AssertionFailure() << offences << " of " << 2 * frames << " output samples are not "
                                         << describe (kept) << "; the first at frame " << firstFrame << " ("
                                         << (firstChannel == 0 ? "left" : "right") << "): input " << show (firstInput)
                                         << ", output " << show (firstOutput);
}

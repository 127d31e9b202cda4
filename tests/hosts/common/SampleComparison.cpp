/*
 * Compares two stereo recordings bit for bit and keeps what a failure report needs: whether the
 * lengths agree, how many samples differ within the common length, and the first differing frame
 * with its channel and both values. `describe` turns this into one sentence that places the first
 * difference in the host's blocks.
 */
#include "SampleComparison.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iomanip>
#include <limits>
#include <sstream>

namespace
{
// Comparing bits rather than values makes two identical NaNs equal and makes -0.0 differ from 0.0.
std::uint32_t bitsOf (float value) noexcept
{
    std::uint32_t bits;
    std::memcpy (&bits, &value, sizeof bits);
    return bits;
}

// max_digits10 prints distinct floats differently, and the hex bits expose NaN payloads and signed
// zeros.
std::string showFloat (float value)
{
    std::ostringstream text;
    text << std::setprecision (std::numeric_limits<float>::max_digits10) << value << " (0x" << std::hex
         << std::setw (8) << std::setfill ('0') << bitsOf (value) << ")";
    return text.str();
}
} // namespace

SampleComparison::SampleComparison (const StereoAudio& expected, const StereoAudio& actual, int hostBlockSize)
    : sameLength (expected.numFrames() == actual.numFrames()),
      expectedFrames (expected.numFrames()),
      actualFrames (actual.numFrames()),
      blockSize (hostBlockSize)
{
    const auto frames = std::min (expectedFrames, actualFrames);
    // A value equal to `frames` means no difference has been found yet.
    firstDifference = frames;

    for (std::size_t i = 0; i < frames; ++i)
    {
        const bool leftDiffers = bitsOf (expected.left[i]) != bitsOf (actual.left[i]);
        const bool rightDiffers = bitsOf (expected.right[i]) != bitsOf (actual.right[i]);

        // Samples are counted, not frames, so a frame that differs in both channels adds two.
        numDiffering += (std::size_t) leftDiffers + (std::size_t) rightDiffers;

        if ((leftDiffers || rightDiffers) && firstDifference == frames)
        {
            firstDifference = i;
            // When both channels differ at the first differing frame, the left channel is the one
            // reported.
            firstChannel = leftDiffers ? 0 : 1;
            expectedValue = leftDiffers ? expected.left[i] : expected.right[i];
            actualValue = leftDiffers ? actual.left[i] : actual.right[i];
        }
    }
}

std::string SampleComparison::describe() const
{
    if (identical())
        return {};

    std::ostringstream text;

    if (! sameLength)
        text << "length differs: expected " << expectedFrames << " frames, got " << actualFrames << ". ";

    if (numDiffering > 0)
    {
        // For example, with a block size of 173, a difference at frame 400 falls in block 2 at
        // offset 54. A block size of zero or less gives block 0 with the frame number as the
        // offset.
        const auto block = blockSize > 0 ? firstDifference / (std::size_t) blockSize : 0;
        const auto offset = blockSize > 0 ? firstDifference % (std::size_t) blockSize : firstDifference;

        text << numDiffering << " of " << 2 * std::min (expectedFrames, actualFrames)
             << " samples differ; the first at frame " << firstDifference << " ("
             << (firstChannel == 0 ? "left" : "right") << ", block " << block << " of " << blockSize
             << " frames, offset " << offset << "): expected " << showFloat (expectedValue) << ", got "
             << showFloat (actualValue) << ".";
    }

    return text.str();
}

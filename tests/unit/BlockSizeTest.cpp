// The host's block size must never change the sound: the same file through
// blocks of 1, 64, 512 and 600000 samples (longer than the frame's loop limit).

#include "ProcessingHelpers.h"

#include <gtest/gtest.h>

using namespace testing_helpers;

TEST (BlockSize, SameFileGivesIdenticalOutputForEveryBlockSize)
{
    double sampleRate = 0.0;
    const auto input = readAudioFile (ORVANTA_VOICE_SAMPLE, sampleRate);
    ASSERT_GT (input.size(), 48000u) << "bundled sample missing: " << ORVANTA_VOICE_SAMPLE;

    for (float mode : { bypassValue, gentleValue, mediumValue, powerfulValue })
    {
        SCOPED_TRACE (mode);
        const auto reference = render (input, mode, 512, sampleRate);

        for (int blockSize : { 1, 64, 600000 })
        {
            SCOPED_TRACE (blockSize);
            const auto output = render (input, mode, blockSize, sampleRate);
            EXPECT_EQ (firstDifference (output.left, reference.left), -1);
            EXPECT_EQ (firstDifference (output.right, reference.right), -1);
        }
    }
}

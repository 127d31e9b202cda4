/*
 * Drives a HostedEffect through audio in place, block by block. openInMode sets Mode before any
 * block is sent, and processed runs a copy of a whole recording through processFrames.
 */
#include "BlockProcessing.h"

#include "ValidationCases.h"

#include <algorithm>

std::unique_ptr<HostedEffect> openInMode (double sampleRate, int maxBlockSize, float mode)
{
    auto effect = openEffect (sampleRate, maxBlockSize);
    effect->automateMode (mode);
    return effect;
}

void processFrames (HostedEffect& effect, StereoAudio& audio, std::size_t first, std::size_t last, int blockSize)
{
    // Zero selects the reference length, with an empty block sent before each real one.
    const bool emptyBlocksBetween = blockSize == 0;
    const auto length = (std::size_t) (emptyBlocksBetween ? referenceBlockSize : blockSize);

    for (auto start = first; start < last; start += length)
    {
        if (emptyBlocksBetween)
            effect.process (audio.left.data() + start, audio.right.data() + start, 0);

        // The last block takes what remains: 1000 frames in blocks of 512 give 512, then 488.
        const auto frames = std::min (length, last - start);
        effect.process (audio.left.data() + start, audio.right.data() + start, (int) frames);
    }
}

StereoAudio processed (HostedEffect& effect, const StereoAudio& input, int blockSize)
{
    auto audio = input;
    processFrames (effect, audio, 0, audio.numFrames(), blockSize);
    return audio;
}

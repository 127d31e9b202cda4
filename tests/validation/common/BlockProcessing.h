#pragma once

#include "HostedEffect.h"
#include "StereoAudio.h"

#include <cstddef>
#include <memory>

/** Opens an instance and automates Mode to `mode` before its first block. */
std::unique_ptr<HostedEffect> openInMode (double sampleRate, int maxBlockSize, float mode);

/** Processes frames [first, last) of `audio` in place, in blocks of `blockSize`
    (the last one shorter). A block size of 0 means the reference length with a
    block of no pairs before each block, as hosts send to deliver events alone. */
void processFrames (HostedEffect& effect, StereoAudio& audio, std::size_t first, std::size_t last, int blockSize);

/** The whole recording processed as above. */
StereoAudio processed (HostedEffect& effect, const StereoAudio& input, int blockSize);

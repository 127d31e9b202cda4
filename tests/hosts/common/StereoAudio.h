#pragma once

#include <cstddef>
#include <vector>

/** A stereo recording as two planar channels of 32-bit floats. */
struct StereoAudio
{
    double sampleRate = 0.0;
    std::vector<float> left;
    std::vector<float> right;

    std::size_t numFrames() const noexcept { return left.size(); }

    void resize (std::size_t frames)
    {
        left.assign (frames, 0.0f);
        right.assign (frames, 0.0f);
    }
};

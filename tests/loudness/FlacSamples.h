#pragma once

// A FLAC file decoded with libFLAC to one array of float samples per channel
// (full scale 1), for measuring real recordings without the framework.

#include <string>
#include <vector>

namespace flacsamples
{
struct Audio
{
    double sampleRate = 0.0;
    std::vector<std::vector<float>> channels;
};

/** Throws std::runtime_error when the file cannot be decoded. */
Audio read (const std::string& path);
} // namespace flacsamples

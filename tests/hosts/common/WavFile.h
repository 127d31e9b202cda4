#pragma once

#include "StereoAudio.h"

#include <string>

/** Reads and writes stereo 32-bit float WAV files, the format the renderer keeps for
    float input. Anything else is refused with std::runtime_error naming the file. */
class WavFile
{
public:
    static StereoAudio read (const std::string& path);
    static void write (const std::string& path, const StereoAudio& audio);
};

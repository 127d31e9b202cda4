#pragma once

#include <ebur128.h>

/** One libebur128 meter for mono or stereo audio, destroyed with this object.
    It is made under the lock on the library's shared tables (Ebur128Lock), and a
    mono file is one channel at weight 1 (BS.1770): dual mono would count it twice.
    Throws std::bad_alloc when the library cannot make it. */
struct Ebur128State
{
    Ebur128State (int numChannels, double sampleRate, int mode);
    ~Ebur128State();

    Ebur128State (const Ebur128State&) = delete;
    Ebur128State& operator= (const Ebur128State&) = delete;

    ebur128_state* meter;
};

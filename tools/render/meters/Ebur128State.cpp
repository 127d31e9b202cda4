#include "Ebur128State.h"

#include "Ebur128Lock.h"

#include <cmath>
#include <new>

namespace
{
ebur128_state* makeMeter (int numChannels, double sampleRate, int mode)
{
    ebur128_state* meter = nullptr;

    {
        const std::unique_lock tables (ebur128Lock());
        meter = ebur128_init ((unsigned) numChannels, (unsigned long) std::llround (sampleRate), mode);
    }

    if (meter == nullptr)
        throw std::bad_alloc();

    ebur128_set_channel (meter, 0, EBUR128_LEFT);

    if (numChannels == 2)
        ebur128_set_channel (meter, 1, EBUR128_RIGHT);

    return meter;
}
} // namespace

Ebur128State::Ebur128State (int numChannels, double sampleRate, int mode)
    : meter (makeMeter (numChannels, sampleRate, mode))
{
}

Ebur128State::~Ebur128State()
{
    ebur128_destroy (&meter);
}

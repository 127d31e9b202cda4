#pragma once

#include <atomic>

/** Counts what the audio thread must never do (allocate, free, lock a mutex,
    wait on a semaphore or condition, sleep) while a watch is active. The calls
    are interposed for the whole test program. */
namespace audio_thread_guard
{
struct Counts
{
    int allocations = 0;
    int deallocations = 0;
    int locks = 0;
    int waits = 0;
};

void startWatching();
Counts stopWatching();
} // namespace audio_thread_guard

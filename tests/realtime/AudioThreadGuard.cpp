/*
 * Replaces the C allocation functions, mutex locking, condition and semaphore waits and sleeps for
 * the whole program. Each call is counted into process-wide atomics before it is handed to the
 * real implementation. startWatching zeroes the counters and then turns counting on; stopWatching
 * turns it off and returns the totals, so tests bracket the watched code with these two calls.
 * Calls from any thread count while watching is on.
 */
#include "AudioThreadGuard.h"

#include <dlfcn.h>
#include <pthread.h>
#include <semaphore.h>
#include <time.h>

#include <cstddef>

extern "C" void* __libc_malloc (size_t);
extern "C" void* __libc_calloc (size_t, size_t);
extern "C" void* __libc_realloc (void*, size_t);
extern "C" void* __libc_memalign (size_t, size_t);
extern "C" void __libc_free (void*);

namespace
{
// Relaxed operations are used because the counts are read only as totals after stopWatching, not
// to order other memory.
std::atomic<bool> watching { false };
std::atomic<int> allocations { 0 }, deallocations { 0 }, locks { 0 }, waits { 0 };

void note (std::atomic<int>& counter)
{
    if (watching.load (std::memory_order_relaxed))
        counter.fetch_add (1, std::memory_order_relaxed);
}

template <typename Function>
Function next (const char* name)
{
    // RTLD_NEXT finds the next definition of the name after this object in lookup order, which is
    // the one these wrappers replace.
    return reinterpret_cast<Function> (dlsym (RTLD_NEXT, name));
}
} // namespace

namespace audio_thread_guard
{
void startWatching()
{
    // Zeroes the counters before enabling, so no call is counted against an earlier watch.
    allocations = deallocations = locks = waits = 0;
    watching = true;
}

Counts stopWatching()
{
    watching = false;
    return { allocations.load(), deallocations.load(), locks.load(), waits.load() };
}
} // namespace audio_thread_guard

// The malloc family goes straight to glibc's own entry points, which needs no
// symbol lookup (dlsym itself may allocate).
extern "C" void* malloc (size_t size)
{
    note (allocations);
    return __libc_malloc (size);
}

extern "C" void* calloc (size_t count, size_t size)
{
    note (allocations);
    return __libc_calloc (count, size);
}

extern "C" void* realloc (void* pointer, size_t size)
{
    note (allocations);
    return __libc_realloc (pointer, size);
}

extern "C" int posix_memalign (void** result, size_t alignment, size_t size)
{
    note (allocations);
    *result = __libc_memalign (alignment, size);
    return *result != nullptr ? 0 : 12; // ENOMEM
}

extern "C" void* aligned_alloc (size_t alignment, size_t size)
{
    note (allocations);
    return __libc_memalign (alignment, size);
}

extern "C" void free (void* pointer)
{
    // free(nullptr) does nothing, so it is not counted.
    if (pointer != nullptr)
        note (deallocations);
    __libc_free (pointer);
}

extern "C" int pthread_mutex_lock (pthread_mutex_t* mutex)
{
    note (locks);
    // Resolved once, on the first call, through a function-local static; the call is counted
    // before the lookup.
    static const auto real = next<int (*) (pthread_mutex_t*)> ("pthread_mutex_lock");
    return real (mutex);
}

extern "C" int pthread_mutex_trylock (pthread_mutex_t* mutex)
{
    note (locks);
    static const auto real = next<int (*) (pthread_mutex_t*)> ("pthread_mutex_trylock");
    return real (mutex);
}

extern "C" int pthread_cond_wait (pthread_cond_t* condition, pthread_mutex_t* mutex)
{
    note (waits);
    static const auto real = next<int (*) (pthread_cond_t*, pthread_mutex_t*)> ("pthread_cond_wait");
    return real (condition, mutex);
}

extern "C" int sem_wait (sem_t* semaphore)
{
    note (waits);
    static const auto real = next<int (*) (sem_t*)> ("sem_wait");
    return real (semaphore);
}

extern "C" int nanosleep (const struct timespec* duration, struct timespec* remaining)
{
    note (waits);
    static const auto real = next<int (*) (const struct timespec*, struct timespec*)> ("nanosleep");
    return real (duration, remaining);
}

extern "C" int usleep (useconds_t microseconds)
{
    note (waits);
    static const auto real = next<int (*) (useconds_t)> ("usleep");
    return real (microseconds);
}

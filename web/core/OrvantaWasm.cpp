// The voice chain for the browser: a C interface of numbers over the plain
// VoiceProcessor, the code the plug-in runs, built into a standalone WebAssembly
// module by scripts/web-build.sh. Memory is fixed: block buffers are taken once,
// in orvanta_create, and orvanta_process allocates nothing.

#include "VoiceProcessor.h"

#include <cstdlib>
#include <cstring>
#include <new>

#if defined(__EMSCRIPTEN__)
 #include <emscripten/emscripten.h>
 #define ORVANTA_EXPORT EMSCRIPTEN_KEEPALIVE
#else
 #define ORVANTA_EXPORT
#endif

namespace
{
// Instances alive at once: one per page, worklet or worker is the usual case.
constexpr int maxInstances = 16;

// The longest block, as the renderer's --block allows.
constexpr int largestBlock = 1 << 20;

constexpr int highestModeIndex = 3; // "Powerful"

struct Instance
{
    Instance (double rate, int frames, float* blockMemory) noexcept
        : processor (rate), sampleRate (rate), maxFrames (frames), buffers (blockMemory)
    {
    }

    orvanta::VoiceProcessor processor;
    double sampleRate;
    int maxFrames;
    // Input left, input right, output left, output right: maxFrames floats each.
    float* buffers;
};

Instance* instances[maxInstances] {};

Instance* find (int handle) noexcept
{
    return handle >= 0 && handle < maxInstances ? instances[handle] : nullptr;
}

float* buffer (Instance& instance, int index) noexcept
{
    return instance.buffers + (size_t) index * (size_t) instance.maxFrames;
}
} // namespace

extern "C"
{
/** A new chain at `sampleRate` (the audio's own rate) for blocks of up to
    `maxFrames`, in Medium as the plug-in starts: its handle, or -1 for a rate or
    size the chain cannot take or when memory or handles have run out. */
ORVANTA_EXPORT int orvanta_create (double sampleRate, int maxFrames)
{
    if (! orvanta::isUsableSampleRate (sampleRate) || maxFrames < 1 || maxFrames > largestBlock)
        return -1;

    int handle = 0;

    while (handle < maxInstances && instances[handle] != nullptr)
        ++handle;

    if (handle == maxInstances)
        return -1;

    auto* blockMemory = static_cast<float*> (std::calloc ((size_t) maxFrames * 4, sizeof (float)));
    // The chain keeps its state in 16-byte vectors: the instance is aligned for them.
    constexpr size_t instanceBytes = (sizeof (Instance) + alignof (Instance) - 1) / alignof (Instance) * alignof (Instance);
    void* place = std::aligned_alloc (alignof (Instance), instanceBytes);

    if (blockMemory == nullptr || place == nullptr)
    {
        std::free (blockMemory);
        std::free (place);
        return -1;
    }

    instances[handle] = new (place) Instance (sampleRate, maxFrames, blockMemory);
    return handle;
}

/** Frees a chain; an unknown handle is ignored. */
ORVANTA_EXPORT void orvanta_destroy (int handle)
{
    if (auto* instance = find (handle))
    {
        std::free (instance->buffers);
        instance->~Instance();
        std::free (instance);
        instances[handle] = nullptr;
    }
}

/** 0 "bypass", 1 "Gentle", 2 "Medium", 3 "Powerful", taken up from the next pair
    processed, as a change of the plug-in's Mode parameter is. 0, or -1 refused. */
ORVANTA_EXPORT int orvanta_set_mode (int handle, int modeIndex)
{
    auto* instance = find (handle);

    if (instance == nullptr || modeIndex < 0 || modeIndex > highestModeIndex)
        return -1;

    instance->processor.setModeIndex (modeIndex);
    return 0;
}

/** Where to write a block's channel 0 or 1 (maxFrames floats); null when refused. */
ORVANTA_EXPORT float* orvanta_input (int handle, int channel)
{
    auto* instance = find (handle);
    return instance != nullptr && (channel == 0 || channel == 1) ? buffer (*instance, channel) : nullptr;
}

/** Where orvanta_process leaves channel 0 or 1; null when refused. */
ORVANTA_EXPORT float* orvanta_output (int handle, int channel)
{
    auto* instance = find (handle);
    return instance != nullptr && (channel == 0 || channel == 1) ? buffer (*instance, 2 + channel) : nullptr;
}

/** The first numFrames of the input buffers through the chain into the output
    buffers: 1 channel (mono, as the renderer runs a mono file) or 2. 0, or -1
    refused (unknown handle, other channel counts, more than maxFrames). */
ORVANTA_EXPORT int orvanta_process (int handle, int numChannels, int numFrames)
{
    auto* instance = find (handle);

    if (instance == nullptr || (numChannels != 1 && numChannels != 2) || numFrames < 0 || numFrames > instance->maxFrames)
        return -1;

    float* left = buffer (*instance, 2);
    float* right = numChannels == 2 ? buffer (*instance, 3) : nullptr;

    std::memcpy (left, buffer (*instance, 0), sizeof (float) * (size_t) numFrames);

    if (right != nullptr)
        std::memcpy (right, buffer (*instance, 1), sizeof (float) * (size_t) numFrames);

    instance->processor.process (left, right, numFrames);
    return 0;
}

/** Back to the state of a new chain, keeping the mode. */
ORVANTA_EXPORT void orvanta_reset (int handle)
{
    if (auto* instance = find (handle))
    {
        const int modeIndex = instance->processor.getModeIndex();
        instance->processor.~VoiceProcessor();
        new (&instance->processor) orvanta::VoiceProcessor (instance->sampleRate);
        instance->processor.setModeIndex (modeIndex);
    }
}
}

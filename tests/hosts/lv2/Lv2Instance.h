#pragma once

#include "LilvPointers.h"
#include "Lv2HostFeatures.h"
#include "Lv2PatchForge.h"
#include "Lv2Ports.h"
#include "StereoAudio.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class Lv2Plugin;

/** One running instance of a stereo effect, hosted the way Ardour and Carla host it:
    urid:map/unmap, options with the block length and sample rate, bounded block
    length; parameters sent as patch:Set messages on the control atom port at the
    start of the next run; every control port connected, at its default. */
class Lv2Instance
{
public:
    /** Instantiates and activates; throws std::runtime_error if the plug-in needs a
        feature or a kind of port this host lacks, or refuses to instantiate. */
    Lv2Instance (Lv2Plugin& plugin, double sampleRate, int blockSize);
    ~Lv2Instance();

    Lv2Instance (const Lv2Instance&) = delete;
    Lv2Instance& operator= (const Lv2Instance&) = delete;

    /** Queues a patch:Set of the parameter `parameterUri` to `value` (atom:Float),
        delivered at frame 0 of the next block. */
    void setParameter (const std::string& parameterUri, float value);

    /** Runs the recording through in blocks of at most the block length and returns
        what the plug-in wrote on its audio outputs. */
    StereoAudio process (const StereoAudio& input);

    /** A snapshot of the instance through its state interface and control ports. */
    LilvStatePtr saveState();

    /** Applies a snapshot, as a host does when it reopens a session. */
    void restoreState (const LilvState& state);

private:
    struct PendingSet
    {
        std::uint32_t property;
        float value;
    };

    void runBlock (std::uint32_t numFrames);
    void writeInputEvents();

    Lv2Plugin& owner;
    const int blockSize;
    std::optional<Lv2PatchForge> patches;
    std::optional<Lv2Ports> ports;
    std::optional<Lv2HostFeatures> features;
    LilvInstance* instance = nullptr;
    std::vector<PendingSet> pending;
};

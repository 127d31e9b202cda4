#pragma once

#include "LilvPointers.h"
#include "StereoAudio.h"

#include <lv2/atom/forge.h>
#include <lv2/options/options.h>

#include <cstdint>
#include <map>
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
    static const void* getPortValue (const char* symbol, void* self, std::uint32_t* size, std::uint32_t* type);
    static void setPortValue (const char* symbol, void* self, const void* value, std::uint32_t size, std::uint32_t type);

    Lv2Plugin& owner;
    const int blockSize;
    LilvInstance* instance = nullptr;

    std::int32_t maxBlock = 0, nominalBlock = 0, minBlock = 1, sequenceSize = 0;
    float rate = 0.0f;
    std::vector<LV2_Options_Option> options;
    LV2_Feature mapFeature {}, unmapFeature {}, optionsFeature {}, boundedBlockFeature {};
    std::vector<const LV2_Feature*> features;

    std::vector<std::vector<float>> audioIn, audioOut;
    std::vector<std::uint64_t> controlIn, eventsOut; // 64-bit words keep atoms aligned
    std::vector<float> controlValues;                // one per port index
    std::map<std::string, std::uint32_t> controlInputsBySymbol;

    LV2_Atom_Forge forge {};
    std::vector<PendingSet> pending;
    std::uint32_t uridPatchSet = 0, uridPatchProperty = 0, uridPatchValue = 0;
    std::uint32_t uridAtomFloat = 0, uridAtomChunk = 0, uridAtomSequence = 0;
};

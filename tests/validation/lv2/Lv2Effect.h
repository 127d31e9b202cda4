#pragma once

#include "HostedEffect.h"
#include "LilvPointers.h"

#include <lv2/atom/forge.h>
#include <lv2/options/options.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

class Lv2Plugin;

/** The built LV2 as a lilv-based host runs it: urid:map/unmap, options with the
    block lengths and sample rate, bounded block length; Mode sent as patch:Set on
    the control atom input at the start of the next run; patch:Set messages on the
    plug-in's atom output read back as the value the host shows.

    Threads: the plug-in's restore belongs to the instantiation class, so the host
    keeps it apart from run() with its own lock (hosts hold their process lock);
    save may run beside run(). Everything that touches the lilv world takes the
    world lock, since lilv is not thread-safe. */
class Lv2Effect final : public HostedEffect
{
public:
    /** Instantiates and activates; throws std::runtime_error if the plug-in needs a
        feature or a kind of port this host lacks, or refuses to instantiate. */
    Lv2Effect (Lv2Plugin& plugin, std::mutex& worldLock, double sampleRate, int maxBlockSize);
    ~Lv2Effect() override;

    Lv2Effect (const Lv2Effect&) = delete;
    Lv2Effect& operator= (const Lv2Effect&) = delete;

    void process (float* left, float* right, int numFrames) override;
    void automateMode (float value) override;
    bool automationPending() override;
    std::optional<float> hostSeenMode() override;
    std::vector<char> saveState() override;
    void restoreState (const std::vector<char>& state) override;
    std::string protocolFaults() const override;

private:
    void writeInputEvents();
    void readOutputEvents();
    void noteFault (const std::string& fault);
    void noteSeenMode (float value) noexcept;
    static const void* getPortValue (const char* symbol, void* self, std::uint32_t* size, std::uint32_t* type);
    static void setPortValue (const char* symbol, void* self, const void* value, std::uint32_t size, std::uint32_t type);

    Lv2Plugin& owner;
    std::mutex& world;
    const int maxFrames;
    LilvInstance* instance = nullptr;

    std::int32_t maxBlock = 0, nominalBlock = 0, minBlock = 0, sequenceSize = 0;
    float rate = 0.0f;
    std::vector<LV2_Options_Option> options;
    LV2_Feature mapFeature {}, unmapFeature {}, optionsFeature {}, boundedBlockFeature {};
    std::vector<const LV2_Feature*> features;

    std::vector<std::vector<float>> audioIn, audioOut;
    std::vector<std::uint64_t> controlIn, eventsOut; // 64-bit words keep atoms aligned
    std::vector<float> controlValues;                // one per port index
    std::map<std::string, std::uint32_t> controlInputsBySymbol;

    LV2_Atom_Forge forge {};
    std::uint32_t uridMode = 0, uridPatchSet = 0, uridPatchProperty = 0, uridPatchValue = 0;
    std::uint32_t uridAtomFloat = 0, uridAtomUrid = 0, uridAtomChunk = 0, uridAtomSequence = 0;

    std::mutex processLock;                  // run() and restore, never together
    std::mutex automationLock;               // the queue of Mode values to send
    std::vector<float> pendingModes, sending;
    std::atomic<bool> modeSeen { false };
    std::atomic<float> seenMode { 0.0f };
    mutable std::mutex faultLock;
    std::string faults;
};

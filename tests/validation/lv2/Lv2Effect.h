#pragma once

#include "HostedEffect.h"
#include "LilvPointers.h"
#include "Lv2HostFeatures.h"
#include "Lv2PatchForge.h"
#include "Lv2Ports.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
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

    Lv2Plugin& owner;
    std::mutex& world;
    const int maxFrames;
    std::optional<Lv2PatchForge> patches;
    std::optional<Lv2Ports> ports;
    std::optional<Lv2HostFeatures> features;
    LilvInstance* instance = nullptr;
    std::uint32_t uridMode = 0;

    std::mutex processLock;                  // run() and restore, never together
    std::mutex automationLock;               // the queue of Mode values to send
    std::vector<float> pendingModes, sending;
    std::atomic<bool> modeSeen { false };
    std::atomic<float> seenMode { 0.0f };
    mutable std::mutex faultLock;
    std::string faults;
};

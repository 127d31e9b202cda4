// Lv2HostFeatures: the features this project's LV2 hosts offer a plug-in, and the check that it needs no others.
#pragma once

#include "UridMap.h"

#include <lilv/lilv.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>

#include <cstdint>
#include <string>
#include <vector>

/** What the project's hosts offer, as Ardour and Carla do: urid:map/unmap,
    options (the smallest, largest and nominal block length, the atom
    sequence size and the sample rate) and bounded block length. The option
    values live here: the features stay valid as long as this object. */
class Lv2HostFeatures final
{
public:
    struct Blocks
    {
        std::int32_t smallest, largest, nominal; // frames
        std::int32_t sequenceBytes;               // of each atom port's buffer
    };

    Lv2HostFeatures (UridMap& urids, double sampleRate, const Blocks& blocks);

    Lv2HostFeatures (const Lv2HostFeatures&) = delete;
    Lv2HostFeatures& operator= (const Lv2HostFeatures&) = delete;

    /** The null-terminated list lilv_plugin_instantiate and lilv's state calls take. */
    const LV2_Feature* const* get() const noexcept { return features.data(); }

    /** Throws std::runtime_error naming the first feature `plugin` requires
        that these do not offer. */
    static void checkRequired (const LilvPlugin* plugin, const std::string& pluginUri);

private:
    std::int32_t minBlock, maxBlock, nominalBlock, sequenceSize;
    float rate;
    std::vector<LV2_Options_Option> options;
    LV2_Feature mapFeature {}, unmapFeature {}, optionsFeature {}, boundedBlockFeature {};
    std::vector<const LV2_Feature*> features;
};

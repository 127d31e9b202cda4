// Lv2HostFeatures: the features this project's LV2 hosts offer a plug-in, and the check that it needs no others.
#include "Lv2HostFeatures.h"

#include "LilvPointers.h"

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/parameters/parameters.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <stdexcept>

namespace
{
const char* const offeredFeatures[] = { LV2_URID__map, LV2_URID__unmap, LV2_OPTIONS__options, LV2_BUF_SIZE__boundedBlockLength };

bool isOffered (const char* featureUri)
{
    return std::any_of (std::begin (offeredFeatures), std::end (offeredFeatures),
                        [featureUri] (const char* offered) { return std::strcmp (offered, featureUri) == 0; });
}

LV2_Options_Option makeOption (LV2_URID key, LV2_URID type, std::uint32_t size, const void* value)
{
    return { LV2_OPTIONS_INSTANCE, 0, key, size, type, value };
}
} // namespace

Lv2HostFeatures::Lv2HostFeatures (UridMap& urids, double sampleRate, const Blocks& blocks)
    : minBlock (blocks.smallest), maxBlock (blocks.largest), nominalBlock (blocks.nominal),
      sequenceSize (blocks.sequenceBytes), rate ((float) sampleRate)
{
    const auto atomInt = urids.map (LV2_ATOM__Int);
    const auto atomFloat = urids.map (LV2_ATOM__Float);
    options = { makeOption (urids.map (LV2_BUF_SIZE__minBlockLength), atomInt, sizeof (std::int32_t), &minBlock),
                makeOption (urids.map (LV2_BUF_SIZE__maxBlockLength), atomInt, sizeof (std::int32_t), &maxBlock),
                makeOption (urids.map (LV2_BUF_SIZE__nominalBlockLength), atomInt, sizeof (std::int32_t), &nominalBlock),
                makeOption (urids.map (LV2_BUF_SIZE__sequenceSize), atomInt, sizeof (std::int32_t), &sequenceSize),
                makeOption (urids.map (LV2_PARAMETERS__sampleRate), atomFloat, sizeof (float), &rate),
                LV2_Options_Option { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr } };

    mapFeature = { LV2_URID__map, urids.mapFeatureData() };
    unmapFeature = { LV2_URID__unmap, urids.unmapFeatureData() };
    optionsFeature = { LV2_OPTIONS__options, options.data() };
    boundedBlockFeature = { LV2_BUF_SIZE__boundedBlockLength, nullptr };
    features = { &mapFeature, &unmapFeature, &optionsFeature, &boundedBlockFeature, nullptr };
}

void Lv2HostFeatures::checkRequired (const LilvPlugin* plugin, const std::string& pluginUri)
{
    const LilvNodesPtr required (lilv_plugin_get_required_features (plugin));

    LILV_FOREACH (nodes, i, required.get())
    {
        const char* feature = lilv_node_as_uri (lilv_nodes_get (required.get(), i));

        if (! isOffered (feature))
            throw std::runtime_error (pluginUri + " requires the feature " + feature + ", which this host lacks");
    }
}

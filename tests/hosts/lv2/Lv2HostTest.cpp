// The built LV2 bundle in a lilv host: metadata as hosts read it, audio against the
// renderer in every mode, and a saved state restored into a fresh instance.

#include "Lv2Instance.h"
#include "Lv2Plugin.h"
#include "ModeCase.h"
#include "ReferenceRenders.h"
#include "SampleComparison.h"

#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/patch/patch.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string>

namespace
{
const std::string pluginUri = ORVANTA_LV2_URI;
const std::string modeUri = pluginUri + ":mode";
constexpr double sampleRate = 48000.0;
constexpr int rendererBlockSize = 512;

constexpr const char* rdfsLabel = "http://www.w3.org/2000/01/rdf-schema#label";
constexpr const char* rdfsRange = "http://www.w3.org/2000/01/rdf-schema#range";

/** One lilv world with the bundle loaded, shared by every test. */
Lv2Plugin& sharedPlugin()
{
    static const auto plugin = std::make_unique<Lv2Plugin> (ORVANTA_LV2_BUNDLE, pluginUri);
    return *plugin;
}

bool contains (const LilvNodes* nodes, const std::string& uri)
{
    LILV_FOREACH (nodes, i, nodes)
        if (uri == lilv_node_as_string (lilv_nodes_get (nodes, i)))
            return true;

    return false;
}

/** The one value of a predicate, as text and as a number; nothing unless there is
    exactly one. */
struct Value
{
    std::string text;
    float number;
};

std::optional<Value> singleValue (const Lv2Plugin& plugin, const std::string& subject, const std::string& predicate)
{
    const auto nodes = plugin.find (subject, predicate);

    if (nodes == nullptr || lilv_nodes_size (nodes.get()) != 1)
        return std::nullopt;

    const auto* node = lilv_nodes_get_first (nodes.get());
    return Value { lilv_node_as_string (node), lilv_node_is_float (node) || lilv_node_is_int (node) ? lilv_node_as_float (node) : NAN };
}
} // namespace

//==============================================================================
TEST (Lv2Metadata, DeclaresModeAsWritableFloatParameter)
{
    auto& plugin = sharedPlugin();

    const auto writable = plugin.find (pluginUri, LV2_PATCH__writable);
    ASSERT_TRUE (writable != nullptr && contains (writable.get(), modeUri)) << modeUri << " is not in patch:writable";

    const auto label = singleValue (plugin, modeUri, rdfsLabel);
    ASSERT_TRUE (label.has_value());
    EXPECT_EQ (label->text, "Mode");

    const auto range = singleValue (plugin, modeUri, rdfsRange);
    ASSERT_TRUE (range.has_value());
    EXPECT_EQ (range->text, LV2_ATOM__Float);

    const auto minimum = singleValue (plugin, modeUri, LV2_CORE__minimum);
    const auto maximum = singleValue (plugin, modeUri, LV2_CORE__maximum);
    const auto defaultValue = singleValue (plugin, modeUri, LV2_CORE__default);
    ASSERT_TRUE (minimum.has_value() && maximum.has_value() && defaultValue.has_value());
    EXPECT_EQ (minimum->number, 0.0f);
    EXPECT_EQ (maximum->number, 1.0f);

    EXPECT_EQ (std::lround (9.0f * defaultValue->number), 2L);
}

TEST (Lv2Metadata, ControlInputAcceptsPatchMessages)
{
    auto& plugin = sharedPlugin();
    const auto* lilvPlugin = plugin.plugin();
    const auto control = plugin.newUri (LV2_CORE__control);
    const auto input = plugin.newUri (LV2_CORE__InputPort);
    const auto* port = lilv_plugin_get_port_by_designation (lilvPlugin, input.get(), control.get());
    ASSERT_NE (port, nullptr) << "no input port designated lv2:control";

    const auto supports = plugin.newUri (LV2_ATOM__supports);
    const LilvNodesPtr supported (lilv_port_get_value (lilvPlugin, port, supports.get()));
    EXPECT_TRUE (supported != nullptr && contains (supported.get(), LV2_PATCH__Message));
}

//==============================================================================
class Lv2Processing : public ::testing::TestWithParam<ModeCase>
{
};

TEST_P (Lv2Processing, MatchesRendererBitForBit)
{
    const auto& modeCase = GetParam();
    auto& references = ReferenceRenders::get();

    Lv2Instance instance (sharedPlugin(), sampleRate, modeCase.blockSize);

    // Queued before the first block, so it arrives with the first sample.
    if (modeCase.modeValue)
        instance.setParameter (modeUri, *modeCase.modeValue);

    const auto output = instance.process (references.input());
    EXPECT_TRUE (references.matchesRendering (output, modeCase.referenceMode, modeCase.blockSize));
}

INSTANTIATE_TEST_SUITE_P (EveryMode, Lv2Processing, ::testing::ValuesIn (modeCases), modeCaseName);

//==============================================================================
/** How the saved state reaches the fresh instance: as lilv's state object, or
    written out as Turtle and read back, as a host's session file holds it. */
enum class StateTransport
{
    inMemory,
    throughTurtle
};

class Lv2State : public ::testing::TestWithParam<StateTransport>
{
};

TEST_P (Lv2State, RestoredPowerfulMatchesRenderer)
{
    auto& plugin = sharedPlugin();
    auto& references = ReferenceRenders::get();

    // The restored instance starts at Medium: the test means nothing unless that sounds different.
    ASSERT_FALSE (SampleComparison (references.rendered ("Medium"), references.rendered ("Powerful"), rendererBlockSize).identical());

    LilvStatePtr state;

    {
        Lv2Instance source (plugin, sampleRate, rendererBlockSize);
        source.setParameter (modeUri, powerfulValue);
        ASSERT_TRUE (references.matchesRendering (source.process (references.input()), "Powerful", rendererBlockSize));
        state = source.saveState();
    }

    if (GetParam() == StateTransport::throughTurtle)
        state = plugin.stateFromTurtle (plugin.stateToTurtle (*state));

    Lv2Instance restored (plugin, sampleRate, rendererBlockSize);
    restored.restoreState (*state);

    EXPECT_TRUE (references.matchesRendering (restored.process (references.input()), "Powerful", rendererBlockSize));
}

std::string transportName (const ::testing::TestParamInfo<StateTransport>& transport)
{
    return transport.param == StateTransport::inMemory ? "InMemory" : "ThroughTurtle";
}

INSTANTIATE_TEST_SUITE_P (Transports,
                          Lv2State,
                          ::testing::Values (StateTransport::inMemory, StateTransport::throughTurtle),
                          transportName);

// Lv2Ports: a plug-in's ports as this project's LV2 hosts connect them, and the state held in them.
#include "Lv2Ports.h"

#include "Lv2Plugin.h"

#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/resize-port/resize-port.h>
#include <lv2/state/state.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace
{
// Room for many patch:Set messages; the plug-in may ask for more.
constexpr std::size_t defaultAtomBufferBytes = 16384;
} // namespace

Lv2Ports::Lv2Ports (Lv2Plugin& owner)
{
    const auto* lilvPlugin = owner.plugin();
    uridAtomFloat = owner.urids().map (LV2_ATOM__Float);

    const auto numPorts = lilv_plugin_get_num_ports (lilvPlugin);
    std::vector<float> minimum (numPorts), maximum (numPorts), defaults (numPorts);
    lilv_plugin_get_port_ranges_float (lilvPlugin, minimum.data(), maximum.data(), defaults.data());
    controlValues.assign (numPorts, 0.0f);
    kinds.assign (numPorts, Kind::unused);

    const auto audioPort = owner.newUri (LV2_CORE__AudioPort);
    const auto controlPort = owner.newUri (LV2_CORE__ControlPort);
    const auto atomPort = owner.newUri (LV2_ATOM__AtomPort);
    const auto inputPort = owner.newUri (LV2_CORE__InputPort);
    const auto optionalPort = owner.newUri (LV2_CORE__connectionOptional);
    const auto minimumSize = owner.newUri (LV2_RESIZE_PORT__minimumSize);
    std::size_t atomBytes = defaultAtomBufferBytes;

    for (std::uint32_t index = 0; index < numPorts; ++index)
    {
        const auto* port = lilv_plugin_get_port_by_index (lilvPlugin, index);
        const bool isInput = lilv_port_is_a (lilvPlugin, port, inputPort.get());
        const std::string symbol = lilv_node_as_string (lilv_port_get_symbol (lilvPlugin, port));

        if (lilv_port_is_a (lilvPlugin, port, audioPort.get()))
        {
            kinds[index] = isInput ? Kind::audioInput : Kind::audioOutput;
        }
        else if (lilv_port_is_a (lilvPlugin, port, atomPort.get()))
        {
            kinds[index] = isInput ? Kind::atomInput : Kind::atomOutput;

            if (const LilvNodePtr size (lilv_port_get (lilvPlugin, port, minimumSize.get())); size != nullptr)
                atomBytes = std::max (atomBytes, (std::size_t) lilv_node_as_int (size.get()));
        }
        else if (lilv_port_is_a (lilvPlugin, port, controlPort.get()))
        {
            kinds[index] = Kind::control;
            controlValues[index] = ! std::isnan (defaults[index]) ? defaults[index]
                                   : ! std::isnan (minimum[index]) ? minimum[index]
                                                                   : 0.0f;
            if (isInput)
                controlInputsBySymbol[symbol] = index;
        }
        else if (! lilv_port_has_property (lilvPlugin, port, optionalPort.get()))
        {
            throw std::runtime_error (owner.uri() + ": port " + symbol + " is of a kind this host does not support");
        }
    }

    const auto atomWords = (atomBytes + sizeof (std::uint64_t) - 1) / sizeof (std::uint64_t);
    controlIn.assign (atomWords, 0);
    eventsOut.assign (atomWords, 0);
}

long Lv2Ports::count (Kind kind) const
{
    return (long) std::count (kinds.begin(), kinds.end(), kind);
}

void Lv2Ports::connect (LilvInstance* instance, int maxFrames)
{
    for (std::uint32_t index = 0; index < (std::uint32_t) kinds.size(); ++index)
    {
        switch (kinds[index])
        {
            case Kind::audioInput:
                audioIn.emplace_back ((std::size_t) maxFrames, 0.0f);
                lilv_instance_connect_port (instance, index, audioIn.back().data());
                break;
            case Kind::audioOutput:
                audioOut.emplace_back ((std::size_t) maxFrames, 0.0f);
                lilv_instance_connect_port (instance, index, audioOut.back().data());
                break;
            case Kind::atomInput: lilv_instance_connect_port (instance, index, controlIn.data()); break;
            case Kind::atomOutput: lilv_instance_connect_port (instance, index, eventsOut.data()); break;
            case Kind::control: lilv_instance_connect_port (instance, index, &controlValues[index]); break;
            case Kind::unused: lilv_instance_connect_port (instance, index, nullptr); break;
        }
    }
}

void Lv2Ports::offerOutputSpace (std::uint32_t atomChunk)
{
    auto* out = reinterpret_cast<LV2_Atom*> (eventsOut.data());
    out->type = atomChunk;
    out->size = (std::uint32_t) (eventsOut.size() * sizeof (std::uint64_t) - sizeof (LV2_Atom));
}

const LV2_Atom_Sequence* Lv2Ports::outputSequence (std::uint32_t atomSequence) const
{
    const auto* out = reinterpret_cast<const LV2_Atom*> (eventsOut.data());

    if (out->type != atomSequence || out->size > eventsOut.size() * sizeof (std::uint64_t) - sizeof (LV2_Atom))
        return nullptr;

    return reinterpret_cast<const LV2_Atom_Sequence*> (out);
}

LilvStatePtr Lv2Ports::saveState (Lv2Plugin& plugin, LilvInstance* instance, const LV2_Feature* const* features)
{
    LilvStatePtr state (lilv_state_new_from_instance (plugin.plugin(), instance, plugin.urids().mapFeatureData(), nullptr,
                                                      nullptr, nullptr, nullptr, &Lv2Ports::getPortValue, this,
                                                      LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, features));

    if (state == nullptr)
        throw std::runtime_error ("lilv could not save the instance's state");

    return state;
}

void Lv2Ports::restoreState (const LilvState& state, LilvInstance* instance, const LV2_Feature* const* features)
{
    lilv_state_restore (&state, instance, &Lv2Ports::setPortValue, this, 0, features);
}

const void* Lv2Ports::getPortValue (const char* symbol, void* self, std::uint32_t* size, std::uint32_t* type)
{
    auto& ports = *static_cast<Lv2Ports*> (self);
    const auto found = ports.controlInputsBySymbol.find (symbol);

    if (found == ports.controlInputsBySymbol.end())
    {
        *size = 0;
        *type = 0;
        return nullptr;
    }

    *size = sizeof (float);
    *type = ports.uridAtomFloat;
    return &ports.controlValues[found->second];
}

void Lv2Ports::setPortValue (const char* symbol, void* self, const void* value, std::uint32_t size, std::uint32_t type)
{
    auto& ports = *static_cast<Lv2Ports*> (self);
    const auto found = ports.controlInputsBySymbol.find (symbol);

    if (found != ports.controlInputsBySymbol.end() && type == ports.uridAtomFloat && size == sizeof (float))
        std::memcpy (&ports.controlValues[found->second], value, sizeof (float));
}

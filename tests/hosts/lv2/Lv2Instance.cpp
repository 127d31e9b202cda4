#include "Lv2Instance.h"

#include "Lv2Plugin.h"

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/parameters/parameters.h>
#include <lv2/patch/patch.h>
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

const char* const supportedFeatures[] = { LV2_URID__map, LV2_URID__unmap, LV2_OPTIONS__options, LV2_BUF_SIZE__boundedBlockLength };

bool isSupported (const char* featureUri)
{
    return std::any_of (std::begin (supportedFeatures), std::end (supportedFeatures),
                        [featureUri] (const char* supported) { return std::strcmp (supported, featureUri) == 0; });
}

LV2_Options_Option makeOption (LV2_URID key, LV2_URID type, std::uint32_t size, const void* value)
{
    return { LV2_OPTIONS_INSTANCE, 0, key, size, type, value };
}
} // namespace

Lv2Instance::Lv2Instance (Lv2Plugin& plugin, double sampleRate, int hostBlockSize)
    : owner (plugin),
      blockSize (hostBlockSize)
{
    auto& urids = owner.urids();
    const auto* lilvPlugin = owner.plugin();
    const std::string pluginUri = lilv_node_as_uri (lilv_plugin_get_uri (lilvPlugin));

    if (blockSize < 1)
        throw std::invalid_argument ("the block length must be at least 1");

    {
        const LilvNodesPtr required (lilv_plugin_get_required_features (lilvPlugin));

        LILV_FOREACH (nodes, i, required.get())
        {
            const char* feature = lilv_node_as_uri (lilv_nodes_get (required.get(), i));

            if (! isSupported (feature))
                throw std::runtime_error (pluginUri + " requires the feature " + feature + ", which this host lacks");
        }
    }

    uridPatchSet = urids.map (LV2_PATCH__Set);
    uridPatchProperty = urids.map (LV2_PATCH__property);
    uridPatchValue = urids.map (LV2_PATCH__value);
    uridAtomFloat = urids.map (LV2_ATOM__Float);
    uridAtomChunk = urids.map (LV2_ATOM__Chunk);
    uridAtomSequence = urids.map (LV2_ATOM__Sequence);
    lv2_atom_forge_init (&forge, urids.mapFeatureData());

    // Ports first: the atom buffers' size goes into the options.
    const auto numPorts = lilv_plugin_get_num_ports (lilvPlugin);
    std::vector<float> minimum (numPorts), maximum (numPorts), defaults (numPorts);
    lilv_plugin_get_port_ranges_float (lilvPlugin, minimum.data(), maximum.data(), defaults.data());
    controlValues.assign (numPorts, 0.0f);

    const auto audioPort = owner.newUri (LV2_CORE__AudioPort);
    const auto controlPort = owner.newUri (LV2_CORE__ControlPort);
    const auto atomPort = owner.newUri (LV2_ATOM__AtomPort);
    const auto inputPort = owner.newUri (LV2_CORE__InputPort);
    const auto optionalPort = owner.newUri (LV2_CORE__connectionOptional);
    const auto minimumSize = owner.newUri (LV2_RESIZE_PORT__minimumSize);

    enum class Kind { audioInput, audioOutput, atomInput, atomOutput, control, unused };
    std::vector<Kind> kinds (numPorts, Kind::unused);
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
            throw std::runtime_error (pluginUri + ": port " + symbol + " is of a kind this host does not support");
        }
    }

    const auto count = [&kinds] (Kind kind) { return std::count (kinds.begin(), kinds.end(), kind); };

    if (count (Kind::audioInput) != 2 || count (Kind::audioOutput) != 2)
        throw std::runtime_error (pluginUri + " has " + std::to_string (count (Kind::audioInput)) + " audio inputs and "
                                  + std::to_string (count (Kind::audioOutput)) + " audio outputs; this host runs stereo effects");

    if (count (Kind::atomInput) != 1)
        throw std::runtime_error (pluginUri + " has no single atom input to send parameters to");

    const auto atomWords = (atomBytes + sizeof (std::uint64_t) - 1) / sizeof (std::uint64_t);
    controlIn.assign (atomWords, 0);
    eventsOut.assign (atomWords, 0);

    maxBlock = blockSize;
    nominalBlock = blockSize;
    sequenceSize = (std::int32_t) (atomWords * sizeof (std::uint64_t));
    rate = (float) sampleRate;

    const auto atomInt = urids.map (LV2_ATOM__Int);
    options = { makeOption (urids.map (LV2_BUF_SIZE__minBlockLength), atomInt, sizeof (std::int32_t), &minBlock),
                makeOption (urids.map (LV2_BUF_SIZE__maxBlockLength), atomInt, sizeof (std::int32_t), &maxBlock),
                makeOption (urids.map (LV2_BUF_SIZE__nominalBlockLength), atomInt, sizeof (std::int32_t), &nominalBlock),
                makeOption (urids.map (LV2_BUF_SIZE__sequenceSize), atomInt, sizeof (std::int32_t), &sequenceSize),
                makeOption (urids.map (LV2_PARAMETERS__sampleRate), uridAtomFloat, sizeof (float), &rate),
                LV2_Options_Option { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr } };

    mapFeature = { LV2_URID__map, urids.mapFeatureData() };
    unmapFeature = { LV2_URID__unmap, urids.unmapFeatureData() };
    optionsFeature = { LV2_OPTIONS__options, options.data() };
    boundedBlockFeature = { LV2_BUF_SIZE__boundedBlockLength, nullptr };
    features = { &mapFeature, &unmapFeature, &optionsFeature, &boundedBlockFeature, nullptr };

    instance = lilv_plugin_instantiate (lilvPlugin, sampleRate, features.data());

    if (instance == nullptr)
        throw std::runtime_error (pluginUri + " refused to instantiate at " + std::to_string (sampleRate) + " Hz");

    for (std::uint32_t index = 0; index < numPorts; ++index)
    {
        switch (kinds[index])
        {
            case Kind::audioInput:
                audioIn.emplace_back ((std::size_t) blockSize, 0.0f);
                lilv_instance_connect_port (instance, index, audioIn.back().data());
                break;
            case Kind::audioOutput:
                audioOut.emplace_back ((std::size_t) blockSize, 0.0f);
                lilv_instance_connect_port (instance, index, audioOut.back().data());
                break;
            case Kind::atomInput: lilv_instance_connect_port (instance, index, controlIn.data()); break;
            case Kind::atomOutput: lilv_instance_connect_port (instance, index, eventsOut.data()); break;
            case Kind::control: lilv_instance_connect_port (instance, index, &controlValues[index]); break;
            case Kind::unused: lilv_instance_connect_port (instance, index, nullptr); break;
        }
    }

    pending.reserve (16);
    lilv_instance_activate (instance);
}

Lv2Instance::~Lv2Instance()
{
    lilv_instance_deactivate (instance);
    lilv_instance_free (instance);
}

void Lv2Instance::setParameter (const std::string& parameterUri, float value)
{
    pending.push_back ({ owner.urids().map (parameterUri.c_str()), value });
}

StereoAudio Lv2Instance::process (const StereoAudio& input)
{
    StereoAudio output;
    output.sampleRate = input.sampleRate;
    output.resize (input.numFrames());

    for (std::size_t start = 0; start < input.numFrames(); start += (std::size_t) blockSize)
    {
        const auto frames = std::min ((std::size_t) blockSize, input.numFrames() - start);

        std::copy_n (input.left.begin() + (std::ptrdiff_t) start, frames, audioIn[0].begin());
        std::copy_n (input.right.begin() + (std::ptrdiff_t) start, frames, audioIn[1].begin());

        runBlock ((std::uint32_t) frames);

        std::copy_n (audioOut[0].begin(), frames, output.left.begin() + (std::ptrdiff_t) start);
        std::copy_n (audioOut[1].begin(), frames, output.right.begin() + (std::ptrdiff_t) start);
    }

    return output;
}

void Lv2Instance::runBlock (std::uint32_t numFrames)
{
    writeInputEvents();

    // An output sequence port is handed over as an empty chunk of the buffer's size.
    auto* out = reinterpret_cast<LV2_Atom*> (eventsOut.data());
    out->type = uridAtomChunk;
    out->size = (std::uint32_t) (eventsOut.size() * sizeof (std::uint64_t) - sizeof (LV2_Atom));

    lilv_instance_run (instance, numFrames);

    if (out->type != uridAtomSequence || out->size > eventsOut.size() * sizeof (std::uint64_t) - sizeof (LV2_Atom))
        throw std::runtime_error ("the plug-in left no valid atom sequence on its output port");
}

void Lv2Instance::writeInputEvents()
{
    lv2_atom_forge_set_buffer (&forge, reinterpret_cast<std::uint8_t*> (controlIn.data()), controlIn.size() * sizeof (std::uint64_t));

    LV2_Atom_Forge_Frame sequence;
    bool fits = lv2_atom_forge_sequence_head (&forge, &sequence, 0) != 0;

    for (const auto& set : pending)
    {
        LV2_Atom_Forge_Frame object;
        fits = fits && lv2_atom_forge_frame_time (&forge, 0) != 0;
        fits = fits && lv2_atom_forge_object (&forge, &object, 0, uridPatchSet) != 0;
        fits = fits && lv2_atom_forge_key (&forge, uridPatchProperty) != 0;
        fits = fits && lv2_atom_forge_urid (&forge, set.property) != 0;
        fits = fits && lv2_atom_forge_key (&forge, uridPatchValue) != 0;
        fits = fits && lv2_atom_forge_float (&forge, set.value) != 0;

        if (fits)
            lv2_atom_forge_pop (&forge, &object);
    }

    if (fits)
        lv2_atom_forge_pop (&forge, &sequence);

    pending.clear();

    if (! fits)
        throw std::runtime_error ("too many parameter changes for one block's atom buffer");
}

LilvStatePtr Lv2Instance::saveState()
{
    LilvStatePtr state (lilv_state_new_from_instance (owner.plugin(),
                                                      instance,
                                                      owner.urids().mapFeatureData(),
                                                      nullptr,
                                                      nullptr,
                                                      nullptr,
                                                      nullptr,
                                                      &Lv2Instance::getPortValue,
                                                      this,
                                                      LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE,
                                                      features.data()));

    if (state == nullptr)
        throw std::runtime_error ("lilv could not save the instance's state");

    return state;
}

void Lv2Instance::restoreState (const LilvState& state)
{
    lilv_state_restore (&state, instance, &Lv2Instance::setPortValue, this, 0, features.data());
}

const void* Lv2Instance::getPortValue (const char* symbol, void* self, std::uint32_t* size, std::uint32_t* type)
{
    auto& host = *static_cast<Lv2Instance*> (self);
    const auto found = host.controlInputsBySymbol.find (symbol);

    if (found == host.controlInputsBySymbol.end())
    {
        *size = 0;
        *type = 0;
        return nullptr;
    }

    *size = sizeof (float);
    *type = host.uridAtomFloat;
    return &host.controlValues[found->second];
}

void Lv2Instance::setPortValue (const char* symbol, void* self, const void* value, std::uint32_t size, std::uint32_t type)
{
    auto& host = *static_cast<Lv2Instance*> (self);
    const auto found = host.controlInputsBySymbol.find (symbol);

    if (found != host.controlInputsBySymbol.end() && type == host.uridAtomFloat && size == sizeof (float))
        std::memcpy (&host.controlValues[found->second], value, sizeof (float));
}

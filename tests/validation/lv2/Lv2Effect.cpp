#include "Lv2Effect.h"

#include "Lv2Plugin.h"

#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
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

Lv2Effect::Lv2Effect (Lv2Plugin& plugin, std::mutex& worldLock, double sampleRate, int maxBlockSize)
    : owner (plugin),
      world (worldLock),
      maxFrames (maxBlockSize)
{
    const std::lock_guard<std::mutex> lockedWorld (world);

    auto& urids = owner.urids();
    const auto* lilvPlugin = owner.plugin();
    const std::string pluginUri = lilv_node_as_uri (lilv_plugin_get_uri (lilvPlugin));

    if (maxFrames < 1)
        throw std::invalid_argument ("the largest block must be at least 1 frame");

    {
        const LilvNodesPtr required (lilv_plugin_get_required_features (lilvPlugin));

        LILV_FOREACH (nodes, i, required.get())
        {
            const char* feature = lilv_node_as_uri (lilv_nodes_get (required.get(), i));

            if (! isSupported (feature))
                throw std::runtime_error (pluginUri + " requires the feature " + feature + ", which this host lacks");
        }
    }

    uridMode = urids.map ((pluginUri + ":mode").c_str());
    uridPatchSet = urids.map (LV2_PATCH__Set);
    uridPatchProperty = urids.map (LV2_PATCH__property);
    uridPatchValue = urids.map (LV2_PATCH__value);
    uridAtomFloat = urids.map (LV2_ATOM__Float);
    uridAtomUrid = urids.map (LV2_ATOM__URID);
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
        throw std::runtime_error (pluginUri + " is not stereo in, stereo out");

    if (count (Kind::atomInput) != 1 || count (Kind::atomOutput) != 1)
        throw std::runtime_error (pluginUri + " has no single atom input and output to exchange parameters on");

    const auto atomWords = (atomBytes + sizeof (std::uint64_t) - 1) / sizeof (std::uint64_t);
    controlIn.assign (atomWords, 0);
    eventsOut.assign (atomWords, 0);

    // The host sends blocks of no frames too, so the smallest block is 0.
    maxBlock = maxFrames;
    nominalBlock = std::min (maxFrames, 512);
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

    // Reserved up front: queueing a value never allocates while another thread runs.
    pendingModes.reserve (4096);
    sending.reserve (4096);
    lilv_instance_activate (instance);
}

Lv2Effect::~Lv2Effect()
{
    const std::lock_guard<std::mutex> lockedWorld (world);
    lilv_instance_deactivate (instance);
    lilv_instance_free (instance);
}

void Lv2Effect::automateMode (float value)
{
    {
        const std::lock_guard<std::mutex> guard (automationLock);

        // A host keeps a bounded queue; when it is full the oldest value goes.
        if (pendingModes.size() == pendingModes.capacity())
            pendingModes.erase (pendingModes.begin());

        pendingModes.push_back (value);
    }

    noteSeenMode (value);
}

bool Lv2Effect::automationPending()
{
    const std::lock_guard<std::mutex> guard (automationLock);
    return ! pendingModes.empty();
}

void Lv2Effect::process (float* left, float* right, int numFrames)
{
    const std::lock_guard<std::mutex> guard (processLock);

    if (numFrames < 0 || numFrames > maxFrames)
    {
        noteFault ("the host was asked to run " + std::to_string (numFrames) + " frames");
        return;
    }

    std::copy_n (left, numFrames, audioIn[0].begin());
    std::copy_n (right, numFrames, audioIn[1].begin());

    writeInputEvents();

    // An output sequence port is handed over as an empty chunk of the buffer's size.
    auto* out = reinterpret_cast<LV2_Atom*> (eventsOut.data());
    out->type = uridAtomChunk;
    out->size = (std::uint32_t) (eventsOut.size() * sizeof (std::uint64_t) - sizeof (LV2_Atom));

    lilv_instance_run (instance, (std::uint32_t) numFrames);

    readOutputEvents();

    std::copy_n (audioOut[0].begin(), numFrames, left);
    std::copy_n (audioOut[1].begin(), numFrames, right);
}

void Lv2Effect::writeInputEvents()
{
    {
        const std::lock_guard<std::mutex> guard (automationLock);
        sending.swap (pendingModes);
        pendingModes.clear();
    }

    lv2_atom_forge_set_buffer (&forge, reinterpret_cast<std::uint8_t*> (controlIn.data()), controlIn.size() * sizeof (std::uint64_t));

    LV2_Atom_Forge_Frame sequence;
    lv2_atom_forge_sequence_head (&forge, &sequence, 0);
    std::size_t sent = 0;

    // A patch:Set of one float takes under 128 bytes with its event header; checking
    // room first means no message is ever cut off halfway.
    for (; sent < sending.size() && forge.size - forge.offset >= 128; ++sent)
    {
        LV2_Atom_Forge_Frame object;
        lv2_atom_forge_frame_time (&forge, 0);
        lv2_atom_forge_object (&forge, &object, 0, uridPatchSet);
        lv2_atom_forge_key (&forge, uridPatchProperty);
        lv2_atom_forge_urid (&forge, uridMode);
        lv2_atom_forge_key (&forge, uridPatchValue);
        lv2_atom_forge_float (&forge, sending[sent]);
        lv2_atom_forge_pop (&forge, &object);
    }

    lv2_atom_forge_pop (&forge, &sequence);

    // What does not fit waits for the next block, in order.
    if (sent < sending.size())
    {
        const std::lock_guard<std::mutex> guard (automationLock);
        pendingModes.insert (pendingModes.begin(), sending.begin() + (std::ptrdiff_t) sent, sending.end());
    }

    sending.clear();
}

void Lv2Effect::readOutputEvents()
{
    const auto* out = reinterpret_cast<const LV2_Atom*> (eventsOut.data());
    const auto capacity = eventsOut.size() * sizeof (std::uint64_t) - sizeof (LV2_Atom);

    if (out->type != uridAtomSequence || out->size > capacity)
    {
        noteFault ("the plug-in left no valid atom sequence on its output port");
        return;
    }

    const auto* sequence = reinterpret_cast<const LV2_Atom_Sequence*> (out);

    LV2_ATOM_SEQUENCE_FOREACH (sequence, event)
    {
        if (event->body.type != forge.Object)
            continue;

        const auto* object = reinterpret_cast<const LV2_Atom_Object*> (&event->body);

        if (object->body.otype != uridPatchSet)
            continue;

        const LV2_Atom* property = nullptr;
        const LV2_Atom* value = nullptr;
        lv2_atom_object_get (object, uridPatchProperty, &property, uridPatchValue, &value, 0);

        if (property == nullptr || property->type != uridAtomUrid
            || reinterpret_cast<const LV2_Atom_URID*> (property)->body != uridMode)
            continue;

        if (value == nullptr || value->type != uridAtomFloat)
        {
            noteFault ("the plug-in sent a patch:Set of Mode without a float value");
            continue;
        }

        noteSeenMode (reinterpret_cast<const LV2_Atom_Float*> (value)->body);
    }
}

void Lv2Effect::noteSeenMode (float value) noexcept
{
    seenMode.store (value);
    modeSeen.store (true);
}

std::optional<float> Lv2Effect::hostSeenMode()
{
    if (! modeSeen.load())
        return std::nullopt;

    return seenMode.load();
}

void Lv2Effect::noteFault (const std::string& fault)
{
    const std::lock_guard<std::mutex> guard (faultLock);

    if (faults.find (fault) == std::string::npos)
        faults += (faults.empty() ? "" : "; ") + fault;
}

std::string Lv2Effect::protocolFaults() const
{
    const std::lock_guard<std::mutex> guard (faultLock);
    return faults;
}

std::vector<char> Lv2Effect::saveState()
{
    const std::lock_guard<std::mutex> lockedWorld (world);

    const LilvStatePtr state (lilv_state_new_from_instance (owner.plugin(),
                                                            instance,
                                                            owner.urids().mapFeatureData(),
                                                            nullptr,
                                                            nullptr,
                                                            nullptr,
                                                            nullptr,
                                                            &Lv2Effect::getPortValue,
                                                            this,
                                                            LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE,
                                                            features.data()));

    if (state == nullptr)
        throw std::runtime_error ("lilv could not save the instance's state");

    // As Turtle, the form a host keeps in its session file.
    const auto text = owner.stateToTurtle (*state);
    return { text.begin(), text.end() };
}

void Lv2Effect::restoreState (const std::vector<char>& saved)
{
    const std::lock_guard<std::mutex> lockedWorld (world);
    const auto state = owner.stateFromTurtle (std::string (saved.begin(), saved.end()));

    const std::lock_guard<std::mutex> guard (processLock);
    lilv_state_restore (state.get(), instance, &Lv2Effect::setPortValue, this, 0, features.data());
}

const void* Lv2Effect::getPortValue (const char* symbol, void* self, std::uint32_t* size, std::uint32_t* type)
{
    auto& host = *static_cast<Lv2Effect*> (self);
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

void Lv2Effect::setPortValue (const char* symbol, void* self, const void* value, std::uint32_t size, std::uint32_t type)
{
    auto& host = *static_cast<Lv2Effect*> (self);
    const auto found = host.controlInputsBySymbol.find (symbol);

    if (found != host.controlInputsBySymbol.end() && type == host.uridAtomFloat && size == sizeof (float))
        std::memcpy (&host.controlValues[found->second], value, sizeof (float));
}

#include "Lv2Effect.h"

#include "Lv2Plugin.h"

#include <lv2/atom/util.h>

#include <algorithm>
#include <stdexcept>

Lv2Effect::Lv2Effect (Lv2Plugin& plugin, std::mutex& worldLock, double sampleRate, int maxBlockSize)
    : owner (plugin),
      world (worldLock),
      maxFrames (maxBlockSize)
{
    const std::lock_guard<std::mutex> lockedWorld (world);

    if (maxFrames < 1)
        throw std::invalid_argument ("the largest block must be at least 1 frame");

    auto& urids = owner.urids();
    const auto pluginUri = owner.uri();
    Lv2HostFeatures::checkRequired (owner.plugin(), pluginUri);
    uridMode = urids.map ((pluginUri + ":mode").c_str());
    patches.emplace (urids);

    // Ports first: the atom buffers' size goes into the options.
    ports.emplace (owner);
    using Kind = Lv2Ports::Kind;

    if (ports->count (Kind::audioInput) != 2 || ports->count (Kind::audioOutput) != 2)
        throw std::runtime_error (pluginUri + " is not stereo in, stereo out");

    if (ports->count (Kind::atomInput) != 1 || ports->count (Kind::atomOutput) != 1)
        throw std::runtime_error (pluginUri + " has no single atom input and output to exchange parameters on");

    // The host sends blocks of no frames too, so the smallest block is 0.
    features.emplace (urids, sampleRate, Lv2HostFeatures::Blocks { 0, maxFrames, std::min (maxFrames, 512), ports->getSequenceBytes() });
    instance = lilv_plugin_instantiate (owner.plugin(), sampleRate, features->get());

    if (instance == nullptr)
        throw std::runtime_error (pluginUri + " refused to instantiate at " + std::to_string (sampleRate) + " Hz");

    ports->connect (instance, maxFrames);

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

    std::copy_n (left, numFrames, ports->audioIn[0].begin());
    std::copy_n (right, numFrames, ports->audioIn[1].begin());

    writeInputEvents();
    ports->offerOutputSpace (patches->atomChunk);
    lilv_instance_run (instance, (std::uint32_t) numFrames);

    readOutputEvents();

    std::copy_n (ports->audioOut[0].begin(), numFrames, left);
    std::copy_n (ports->audioOut[1].begin(), numFrames, right);
}

void Lv2Effect::writeInputEvents()
{
    {
        const std::lock_guard<std::mutex> guard (automationLock);
        sending.swap (pendingModes);
        pendingModes.clear();
    }

    patches->begin (ports->controlIn.data(), ports->controlIn.size());
    std::size_t sent = 0;

    // A patch:Set of one float takes under 128 bytes with its event header; checking
    // room first means no message is ever cut off halfway.
    for (; sent < sending.size() && patches->spaceLeft() >= 128; ++sent)
        patches->addSet (uridMode, sending[sent]);

    patches->end();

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
    const auto* sequence = ports->outputSequence (patches->atomSequence);

    if (sequence == nullptr)
    {
        noteFault ("the plug-in left no valid atom sequence on its output port");
        return;
    }

    LV2_ATOM_SEQUENCE_FOREACH (sequence, event)
    {
        if (event->body.type != patches->objectType())
            continue;

        const auto* object = reinterpret_cast<const LV2_Atom_Object*> (&event->body);

        if (object->body.otype != patches->patchSet)
            continue;

        const LV2_Atom* property = nullptr;
        const LV2_Atom* value = nullptr;
        lv2_atom_object_get (object, patches->patchProperty, &property, patches->patchValue, &value, 0);

        if (property == nullptr || property->type != patches->atomUrid
            || reinterpret_cast<const LV2_Atom_URID*> (property)->body != uridMode)
            continue;

        if (value == nullptr || value->type != patches->atomFloat)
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

    const auto state = ports->saveState (owner, instance, features->get());

    // As Turtle, the form a host keeps in its session file.
    const auto text = owner.stateToTurtle (*state);
    return { text.begin(), text.end() };
}

void Lv2Effect::restoreState (const std::vector<char>& saved)
{
    const std::lock_guard<std::mutex> lockedWorld (world);
    const auto state = owner.stateFromTurtle (std::string (saved.begin(), saved.end()));

    const std::lock_guard<std::mutex> guard (processLock);
    ports->restoreState (*state, instance, features->get());
}

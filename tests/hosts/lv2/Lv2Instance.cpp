#include "Lv2Instance.h"

#include "Lv2Plugin.h"

#include <algorithm>
#include <stdexcept>

Lv2Instance::Lv2Instance (Lv2Plugin& plugin, double sampleRate, int hostBlockSize)
    : owner (plugin),
      blockSize (hostBlockSize)
{
    if (blockSize < 1)
        throw std::invalid_argument ("the block length must be at least 1");

    const auto pluginUri = owner.uri();
    Lv2HostFeatures::checkRequired (owner.plugin(), pluginUri);
    patches.emplace (owner.urids());

    // Ports first: the atom buffers' size goes into the options.
    ports.emplace (owner);
    using Kind = Lv2Ports::Kind;

    if (ports->count (Kind::audioInput) != 2 || ports->count (Kind::audioOutput) != 2)
        throw std::runtime_error (pluginUri + " has " + std::to_string (ports->count (Kind::audioInput)) + " audio inputs and "
                                  + std::to_string (ports->count (Kind::audioOutput)) + " audio outputs; this host runs stereo effects");

    if (ports->count (Kind::atomInput) != 1)
        throw std::runtime_error (pluginUri + " has no single atom input to send parameters to");

    features.emplace (owner.urids(), sampleRate, Lv2HostFeatures::Blocks { 1, blockSize, blockSize, ports->getSequenceBytes() });
    instance = lilv_plugin_instantiate (owner.plugin(), sampleRate, features->get());

    if (instance == nullptr)
        throw std::runtime_error (pluginUri + " refused to instantiate at " + std::to_string (sampleRate) + " Hz");

    ports->connect (instance, blockSize);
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

        std::copy_n (input.left.begin() + (std::ptrdiff_t) start, frames, ports->audioIn[0].begin());
        std::copy_n (input.right.begin() + (std::ptrdiff_t) start, frames, ports->audioIn[1].begin());

        runBlock ((std::uint32_t) frames);

        std::copy_n (ports->audioOut[0].begin(), frames, output.left.begin() + (std::ptrdiff_t) start);
        std::copy_n (ports->audioOut[1].begin(), frames, output.right.begin() + (std::ptrdiff_t) start);
    }

    return output;
}

void Lv2Instance::runBlock (std::uint32_t numFrames)
{
    writeInputEvents();
    ports->offerOutputSpace (patches->atomChunk);
    lilv_instance_run (instance, numFrames);

    if (ports->outputSequence (patches->atomSequence) == nullptr)
        throw std::runtime_error ("the plug-in left no valid atom sequence on its output port");
}

void Lv2Instance::writeInputEvents()
{
    bool fits = patches->begin (ports->controlIn.data(), ports->controlIn.size());

    for (const auto& set : pending)
        fits = fits && patches->addSet (set.property, set.value);

    if (fits)
        patches->end();

    pending.clear();

    if (! fits)
        throw std::runtime_error ("too many parameter changes for one block's atom buffer");
}

LilvStatePtr Lv2Instance::saveState()
{
    return ports->saveState (owner, instance, features->get());
}

void Lv2Instance::restoreState (const LilvState& state)
{
    ports->restoreState (state, instance, features->get());
}

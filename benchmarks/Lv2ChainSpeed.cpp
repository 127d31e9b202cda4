// CPU time of LV2 plug-in chains in a plain lilv host, side by side in one run:
// each chain given on the command line runs the same stereo input in blocks, and
// a pass-through "chain" (the host's own copying, no plug-in) is timed the same
// way and subtracted, so what is left is the plug-ins' own time per sample pair.
//
// A chain is LABEL=PLUGIN[|PLUGIN...], run in series; a plug-in is its URI
// followed by settings, ";symbol=value" for a control port or ";URI=value" for
// a patch:Set of a parameter (sent with the first block). The last chain is the
// one the others are compared with. benchmarks/lv2-peer-chain.sh runs it.
//
// The host offers urid:map/unmap, options (block lengths, sample rate) and
// bounded block length, and sends patch:Set, through the host tests' own
// Lv2HostFeatures and Lv2PatchForge. A measurement, not a test.

#include "Lv2HostFeatures.h"
#include "Lv2PatchForge.h"
#include "UridMap.h"

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
constexpr std::size_t atomBufferWords = 4096;

struct Setting
{
    std::string key;
    float value;
};

struct PluginSpec
{
    std::string uri;
    std::vector<Setting> settings;
};

struct ChainSpec
{
    std::string label;
    std::vector<PluginSpec> plugins;
};

std::vector<std::string> split (const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::size_t start = 0;

    for (;;)
    {
        const auto end = text.find (separator, start);
        parts.push_back (text.substr (start, end - start));

        if (end == std::string::npos)
            return parts;

        start = end + 1;
    }
}

ChainSpec parseChain (const std::string& argument)
{
    const auto equals = argument.find ('=');

    if (equals == std::string::npos || equals == 0)
        throw std::runtime_error ("a chain is LABEL=PLUGIN[|PLUGIN...]: " + argument);

    ChainSpec chain { argument.substr (0, equals), {} };

    for (const auto& pluginText : split (argument.substr (equals + 1), '|'))
    {
        const auto parts = split (pluginText, ';');
        PluginSpec plugin { parts[0], {} };

        for (std::size_t i = 1; i < parts.size(); ++i)
        {
            const auto at = parts[i].rfind ('=');

            if (at == std::string::npos)
                throw std::runtime_error ("a setting is KEY=VALUE: " + parts[i]);

            plugin.settings.push_back ({ parts[i].substr (0, at), std::stof (parts[i].substr (at + 1)) });
        }

        chain.plugins.push_back (plugin);
    }

    return chain;
}

double threadSeconds() noexcept
{
    timespec now {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return (double) now.tv_sec + 1e-9 * (double) now.tv_nsec;
}

//==============================================================================
/** One instance with its ports connected: audio to the buffers it is given,
    control inputs at their defaults or settings, atom ports to sequences. */
class Instance
{
public:
    Instance (LilvWorld* world, UridMap& urids, const PluginSpec& spec, double sampleRate, int blockSize,
              float* const inputs[2], float* const outputs[2])
        : features (urids, sampleRate, { 1, blockSize, blockSize, (std::int32_t) (atomBufferWords * sizeof (std::uint64_t)) }),
          patches (urids)
    {
        const LilvNode* uriNode = lilv_new_uri (world, spec.uri.c_str());
        const LilvPlugin* plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uriNode);
        lilv_node_free (const_cast<LilvNode*> (uriNode));

        if (plugin == nullptr)
            throw std::runtime_error ("no LV2 plug-in " + spec.uri + " on the search path");

        instance = lilv_plugin_instantiate (plugin, sampleRate, features.get());

        if (instance == nullptr)
            throw std::runtime_error (spec.uri + " refused to instantiate");

        const auto numPorts = lilv_plugin_get_num_ports (plugin);
        std::vector<float> minimum (numPorts), maximum (numPorts), defaults (numPorts);
        lilv_plugin_get_port_ranges_float (plugin, minimum.data(), maximum.data(), defaults.data());
        controls.assign (numPorts, 0.0f);

        LilvNode* audioPort = lilv_new_uri (world, LV2_CORE__AudioPort);
        LilvNode* controlPort = lilv_new_uri (world, LV2_CORE__ControlPort);
        LilvNode* atomPort = lilv_new_uri (world, LV2_ATOM__AtomPort);
        LilvNode* inputPort = lilv_new_uri (world, LV2_CORE__InputPort);
        int audioIns = 0, audioOuts = 0;

        for (std::uint32_t index = 0; index < numPorts; ++index)
        {
            const LilvPort* port = lilv_plugin_get_port_by_index (plugin, index);
            const bool isInput = lilv_port_is_a (plugin, port, inputPort);
            const std::string symbol = lilv_node_as_string (lilv_port_get_symbol (plugin, port));

            if (lilv_port_is_a (plugin, port, audioPort))
            {
                if ((isInput ? audioIns : audioOuts) == 2)
                    throw std::runtime_error (spec.uri + " has more than two audio ports each way");

                lilv_instance_connect_port (instance, index, isInput ? inputs[audioIns++] : outputs[audioOuts++]);
            }
            else if (lilv_port_is_a (plugin, port, controlPort))
            {
                controls[index] = std::isnan (defaults[index]) ? 0.0f : defaults[index];

                for (const auto& setting : spec.settings)
                    if (isInput && setting.key == symbol)
                        controls[index] = setting.value;

                lilv_instance_connect_port (instance, index, &controls[index]);
            }
            else if (lilv_port_is_a (plugin, port, atomPort))
            {
                atoms.emplace_back (atomBufferWords, 0);
                lilv_instance_connect_port (instance, index, atoms.back().data());
                (isInput ? atomInputs : atomOutputs).push_back (atoms.back().data());
            }
            else
            {
                lilv_instance_connect_port (instance, index, nullptr);
            }
        }

        for (auto* node : { audioPort, controlPort, atomPort, inputPort })
            lilv_node_free (node);

        if (audioIns != 2 || audioOuts != 2)
            throw std::runtime_error (spec.uri + " is not a stereo effect");


        for (const auto& setting : spec.settings)
            if (setting.key.find (':') != std::string::npos)
                patchSets.push_back ({ urids.map (setting.key.c_str()), setting.value });

        lilv_instance_activate (instance);
    }

    ~Instance()
    {
        lilv_instance_deactivate (instance);
        lilv_instance_free (instance);
    }

    Instance (const Instance&) = delete;
    Instance& operator= (const Instance&) = delete;

    /** One block; parameter settings go out with the first. */
    void run (std::uint32_t numFrames)
    {
        for (auto* words : atomInputs)
            writeSequence (words, firstBlock);

        for (auto* words : atomOutputs)
        {
            auto* atom = reinterpret_cast<LV2_Atom*> (words);
            atom->type = patches.atomChunk;
            atom->size = (std::uint32_t) (atomBufferWords * sizeof (std::uint64_t) - sizeof (LV2_Atom));
        }

        firstBlock = false;
        lilv_instance_run (instance, numFrames);
    }

private:
    void writeSequence (std::uint64_t* words, bool withSettings)
    {
        patches.begin (words, atomBufferWords);

        if (withSettings)
            for (const auto& set : patchSets)
                patches.addSet (set.first, set.second);

        patches.end();
    }

    const Lv2HostFeatures features;
    Lv2PatchForge patches;
    LilvInstance* instance = nullptr;
    std::vector<float> controls;
    std::vector<std::vector<std::uint64_t>> atoms;
    std::vector<std::uint64_t*> atomInputs, atomOutputs;
    std::vector<std::pair<LV2_URID, float>> patchSets;
    bool firstBlock = true;
};

//==============================================================================
struct Input
{
    std::vector<float> left, right;
    double sampleRate = 48000.0;
};

Input readInput (const std::string& path)
{
    SF_INFO info {};
    std::unique_ptr<SNDFILE, int (*) (SNDFILE*)> file (sf_open (path.c_str(), SFM_READ, &info), sf_close);

    if (file == nullptr || info.channels != 2)
        throw std::runtime_error (path + ": not a readable stereo audio file");

    std::vector<float> interleaved ((std::size_t) info.frames * 2);
    const auto frames = (std::size_t) sf_readf_float (file.get(), interleaved.data(), info.frames);
    Input input;
    input.sampleRate = info.samplerate;

    for (std::size_t i = 0; i < frames; ++i)
    {
        input.left.push_back (interleaved[2 * i]);
        input.right.push_back (interleaved[2 * i + 1]);
    }

    return input;
}

/** A chain's instances between the host's block buffers; no plug-in at all for
    the pass-through. */
class Chain
{
public:
    Chain (LilvWorld* world, UridMap& urids, const ChainSpec& spec, double sampleRate, int blockSize)
        : label (spec.label), buffers ((spec.plugins.size() + 1) * 2, std::vector<float> ((std::size_t) blockSize))
    {
        for (std::size_t i = 0; i < spec.plugins.size(); ++i)
        {
            float* const in[2] = { buffers[2 * i].data(), buffers[2 * i + 1].data() };
            float* const out[2] = { buffers[2 * i + 2].data(), buffers[2 * i + 3].data() };
            instances.push_back (std::make_unique<Instance> (world, urids, spec.plugins[i], sampleRate, blockSize, in, out));
        }
    }

    /** The whole input once, block by block, as a host's I/O would: copied into
        the first input buffers, copied out of the last output buffers. */
    void runPass (const Input& input, std::vector<float>& outLeft, std::vector<float>& outRight)
    {
        const std::size_t block = buffers[0].size();
        auto& lastLeft = buffers[buffers.size() - 2];
        auto& lastRight = buffers[buffers.size() - 1];

        for (std::size_t start = 0; start < input.left.size(); start += block)
        {
            const auto n = std::min (block, input.left.size() - start);
            std::memcpy (buffers[0].data(), input.left.data() + start, n * sizeof (float));
            std::memcpy (buffers[1].data(), input.right.data() + start, n * sizeof (float));

            if (instances.empty())
            {
                std::memcpy (lastLeft.data(), buffers[0].data(), n * sizeof (float));
                std::memcpy (lastRight.data(), buffers[1].data(), n * sizeof (float));
            }

            for (auto& instance : instances)
                instance->run ((std::uint32_t) n);

            std::memcpy (outLeft.data() + start, lastLeft.data(), n * sizeof (float));
            std::memcpy (outRight.data() + start, lastRight.data(), n * sizeof (float));
        }
    }

    std::string label;

private:
    std::vector<std::vector<float>> buffers;
    std::vector<std::unique_ptr<Instance>> instances;
};

double median (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    const auto n = values.size();
    return n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}
} // namespace

int main (int argc, char** argv)
{
    int blockSize = 512, rounds = 7;
    std::vector<std::string> arguments;

    for (int i = 1; i < argc; ++i)
    {
        const std::string argument = argv[i];

        if (argument == "--block" && i + 1 < argc)
            blockSize = std::atoi (argv[++i]);
        else if (argument == "--rounds" && i + 1 < argc)
            rounds = std::atoi (argv[++i]);
        else
            arguments.push_back (argument);
    }

    if (arguments.size() < 2 || blockSize < 1 || rounds < 1)
    {
        std::fprintf (stderr, "usage: %s [--block N] [--rounds N] INPUT LABEL=PLUGIN[;KEY=VALUE...][|PLUGIN...]...\n", argv[0]);
        return 2;
    }

    try
    {
        const auto input = readInput (arguments[0]);
        UridMap urids;
        LilvWorld* world = lilv_world_new();
        lilv_world_load_all (world);

        std::vector<std::unique_ptr<Chain>> chains;
        chains.push_back (std::make_unique<Chain> (world, urids, ChainSpec { "pass-through", {} }, input.sampleRate, blockSize));

        for (std::size_t i = 1; i < arguments.size(); ++i)
            chains.push_back (std::make_unique<Chain> (world, urids, parseChain (arguments[i]), input.sampleRate, blockSize));

        std::vector<float> outLeft (input.left.size()), outRight (input.right.size());
        std::vector<std::vector<double>> seconds (chains.size());

        // One untimed pass each, so every plug-in has settled, then the rounds,
        // interleaved so that load on a shared machine hits every chain alike.
        for (auto& chain : chains)
            chain->runPass (input, outLeft, outRight);

        for (int round = 0; round < rounds; ++round)
        {
            for (std::size_t c = 0; c < chains.size(); ++c)
            {
                const double start = threadSeconds();
                chains[c]->runPass (input, outLeft, outRight);
                seconds[c].push_back (threadSeconds() - start);
            }
        }

        const double pairs = (double) input.left.size();
        const double hostNs = median (seconds[0]) * 1e9 / pairs;
        std::printf ("%zu pairs at %.0f Hz in blocks of %d, %d rounds, thread CPU time, medians\n",
                     input.left.size(), input.sampleRate, blockSize, rounds);
        std::printf ("%-14s %18s %24s %14s\n", "chain", "ns/pair with I/O", "ns/pair, I/O subtracted", "to the last");
        const double lastNs = median (seconds.back()) * 1e9 / pairs - hostNs;

        for (std::size_t c = 0; c < chains.size(); ++c)
        {
            const double withIo = median (seconds[c]) * 1e9 / pairs;
            const double own = withIo - hostNs;

            if (c == 0)
                std::printf ("%-14s %18.2f\n", chains[c]->label.c_str(), withIo);
            else
                std::printf ("%-14s %18.2f %24.2f %14.3f\n", chains[c]->label.c_str(), withIo, own, own / lastNs);
        }

        chains.clear();
        lilv_world_free (world);
    }
    catch (const std::exception& e)
    {
        std::fprintf (stderr, "%s\n", e.what());
        return 1;
    }

    return 0;
}

// Lv2Ports: a plug-in's ports as this project's LV2 hosts connect them, and the state held in them.
#pragma once

#include "LilvPointers.h"

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class Lv2Plugin;

/** Every port of a plug-in, connected the way a lilv-based host connects
    them: audio to buffers of the largest block, atom ports to sequences as
    large as the plug-in asks for (16 KiB at least), control ports to values
    at their defaults; an optional port of another kind is left unconnected,
    any other refused. The buffers are the host's to fill and read. */
class Lv2Ports final
{
public:
    enum class Kind
    {
        audioInput,
        audioOutput,
        atomInput,
        atomOutput,
        control,
        unused
    };

    /** Reads the ports; throws std::runtime_error for one this host cannot connect. */
    explicit Lv2Ports (Lv2Plugin& plugin);

    Lv2Ports (const Lv2Ports&) = delete;
    Lv2Ports& operator= (const Lv2Ports&) = delete;

    long count (Kind kind) const;

    /** The size of each atom port's buffer, in bytes (the options' sequence size). */
    std::int32_t getSequenceBytes() const noexcept { return (std::int32_t) (controlIn.size() * sizeof (std::uint64_t)); }

    /** Connects every port, audio buffers made `maxFrames` long. */
    void connect (LilvInstance* instance, int maxFrames);

    /** Before each run: the atom output handed over as an empty chunk
        (`atomChunk`) of its buffer's size. */
    void offerOutputSpace (std::uint32_t atomChunk);

    /** After a run: what the plug-in left on its atom output, when it is a
        sequence (`atomSequence`) within the buffer; else nullptr. */
    const LV2_Atom_Sequence* outputSequence (std::uint32_t atomSequence) const;

    /** A snapshot of the instance through its state interface and the
        control inputs; throws std::runtime_error when lilv cannot make one. */
    LilvStatePtr saveState (Lv2Plugin& plugin, LilvInstance* instance, const LV2_Feature* const* features);

    /** Applies a snapshot, control inputs included, as a host does when it reopens a session. */
    void restoreState (const LilvState& state, LilvInstance* instance, const LV2_Feature* const* features);

    std::vector<std::vector<float>> audioIn, audioOut;
    std::vector<std::uint64_t> controlIn, eventsOut; // 64-bit words keep atoms aligned

private:
    static const void* getPortValue (const char* symbol, void* self, std::uint32_t* size, std::uint32_t* type);
    static void setPortValue (const char* symbol, void* self, const void* value, std::uint32_t size, std::uint32_t type);

    std::vector<Kind> kinds;                          // one per port index
    std::vector<float> controlValues;                 // one per port index
    std::map<std::string, std::uint32_t> controlInputsBySymbol;
    std::uint32_t uridAtomFloat = 0;
};

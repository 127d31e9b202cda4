// Lv2PatchForge: the URIDs of this project's LV2 hosts' messages, and patch:Set messages forged into a control input.
#pragma once

#include "UridMap.h"

#include <lv2/atom/forge.h>

#include <cstddef>
#include <cstdint>

/** Writes a block's messages for a plug-in's atom control input: a sequence
    of patch:Set objects, each setting one parameter to an atom:Float at
    frame 0. Also holds the URIDs the hosts read the plug-in's answers with. */
class Lv2PatchForge final
{
public:
    explicit Lv2PatchForge (UridMap& urids);

    Lv2PatchForge (const Lv2PatchForge&) = delete;
    Lv2PatchForge& operator= (const Lv2PatchForge&) = delete;

    /** Starts the sequence in a control input's buffer of `numWords` 64-bit
        words; false when even that does not fit. */
    bool begin (std::uint64_t* words, std::size_t numWords);

    /** Appends a patch:Set of `property` to `value`; false when it does not
        fit, and then nothing more should be added. */
    bool addSet (LV2_URID property, float value);

    /** Closes the sequence. */
    void end();

    /** Bytes left in the buffer. */
    std::size_t spaceLeft() const noexcept { return forge.size - forge.offset; }

    /** The atom type of an object. */
    LV2_URID objectType() const noexcept { return forge.Object; }

    const LV2_URID patchSet, patchProperty, patchValue;
    const LV2_URID atomFloat, atomUrid, atomChunk, atomSequence;

private:
    LV2_Atom_Forge forge {};
    LV2_Atom_Forge_Frame sequence {};
};

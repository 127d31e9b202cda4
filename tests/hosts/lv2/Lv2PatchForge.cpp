// Lv2PatchForge: the URIDs of this project's LV2 hosts' messages, and patch:Set messages forged into a control input.
#include "Lv2PatchForge.h"

#include <lv2/atom/atom.h>
#include <lv2/patch/patch.h>

Lv2PatchForge::Lv2PatchForge (UridMap& urids)
    : patchSet (urids.map (LV2_PATCH__Set)), patchProperty (urids.map (LV2_PATCH__property)),
      patchValue (urids.map (LV2_PATCH__value)), atomFloat (urids.map (LV2_ATOM__Float)),
      atomUrid (urids.map (LV2_ATOM__URID)), atomChunk (urids.map (LV2_ATOM__Chunk)),
      atomSequence (urids.map (LV2_ATOM__Sequence))
{
    lv2_atom_forge_init (&forge, urids.mapFeatureData());
}

bool Lv2PatchForge::begin (std::uint64_t* words, std::size_t numWords)
{
    lv2_atom_forge_set_buffer (&forge, reinterpret_cast<std::uint8_t*> (words), numWords * sizeof (std::uint64_t));
    return lv2_atom_forge_sequence_head (&forge, &sequence, 0) != 0;
}

bool Lv2PatchForge::addSet (LV2_URID property, float value)
{
    LV2_Atom_Forge_Frame object;
    const bool fits = lv2_atom_forge_frame_time (&forge, 0) != 0 && lv2_atom_forge_object (&forge, &object, 0, patchSet) != 0
                      && lv2_atom_forge_key (&forge, patchProperty) != 0 && lv2_atom_forge_urid (&forge, property) != 0
                      && lv2_atom_forge_key (&forge, patchValue) != 0 && lv2_atom_forge_float (&forge, value) != 0;

    if (fits)
        lv2_atom_forge_pop (&forge, &object);

    return fits;
}

void Lv2PatchForge::end()
{
    lv2_atom_forge_pop (&forge, &sequence);
}

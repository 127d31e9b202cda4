#pragma once

#include "LilvPointers.h"
#include "UridMap.h"

#include <string>

/** One LV2 plug-in found in one bundle, with the lilv world and the URID map that
    every instance of it shares. Only the given bundle is loaded, so plug-ins
    installed on the machine cannot stand in for the one under test. */
class Lv2Plugin
{
public:
    /** Throws std::runtime_error when the bundle has no valid plug-in with this URI. */
    Lv2Plugin (const std::string& bundlePath, const std::string& pluginUri);
    ~Lv2Plugin();

    Lv2Plugin (const Lv2Plugin&) = delete;
    Lv2Plugin& operator= (const Lv2Plugin&) = delete;

    LilvWorld* world() const noexcept { return lilvWorld; }
    const LilvPlugin* plugin() const noexcept { return lilvPlugin; }
    UridMap& urids() noexcept { return uridMap; }

    LilvNodePtr newUri (const std::string& uri) const;

    /** The values of `predicate` on `subject` in the plug-in's data files. */
    LilvNodesPtr find (const std::string& subject, const std::string& predicate) const;

    /** A state as the Turtle text that a host writes into its session file, and back. */
    std::string stateToTurtle (const LilvState& state);
    LilvStatePtr stateFromTurtle (const std::string& text);

private:
    UridMap uridMap;
    LilvWorld* lilvWorld = nullptr;
    const LilvPlugin* lilvPlugin = nullptr;
};

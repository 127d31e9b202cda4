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

    /** Picks the constructor that searches like a host does. */
    struct SearchPath
    {
    };

    /** The plug-in as a host finds an installed one: among every bundle on the LV2
        search path (LV2_PATH, or the system's folders when it is unset). Throws
        std::runtime_error when there is no valid plug-in with this URI. */
    Lv2Plugin (SearchPath, const std::string& pluginUri);
    ~Lv2Plugin();

    Lv2Plugin (const Lv2Plugin&) = delete;
    Lv2Plugin& operator= (const Lv2Plugin&) = delete;

    LilvWorld* world() const noexcept { return lilvWorld; }
    const LilvPlugin* plugin() const noexcept { return lilvPlugin; }
    UridMap& urids() noexcept { return uridMap; }

    /** The plug-in's URI, for messages. */
    std::string uri() const { return lilv_node_as_uri (lilv_plugin_get_uri (lilvPlugin)); }

    LilvNodePtr newUri (const std::string& uri) const;

    /** The folder of the bundle the plug-in was found in, ending in a slash. */
    std::string bundleFolder() const;

    /** The values of `predicate` on `subject` in the plug-in's data files. */
    LilvNodesPtr find (const std::string& subject, const std::string& predicate) const;

    /** A state as the Turtle text that a host writes into its session file, and back. */
    std::string stateToTurtle (const LilvState& state);
    LilvStatePtr stateFromTurtle (const std::string& text);

private:
    void findPlugin (const std::string& pluginUri, const std::string& where);

    UridMap uridMap;
    LilvWorld* lilvWorld = nullptr;
    const LilvPlugin* lilvPlugin = nullptr;
};

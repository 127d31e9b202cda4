#include "Lv2Plugin.h"

#include <cstdlib>
#include <stdexcept>

Lv2Plugin::Lv2Plugin (const std::string& bundlePath, const std::string& pluginUri)
    : lilvWorld (lilv_world_new())
{
    if (lilvWorld == nullptr)
        throw std::runtime_error ("lilv could not create a world");

    // A bundle URI ends in a slash.
    const auto folder = bundlePath.empty() || bundlePath.back() == '/' ? bundlePath : bundlePath + "/";
    const LilvNodePtr bundle (lilv_new_file_uri (lilvWorld, nullptr, folder.c_str()));
    lilv_world_load_bundle (lilvWorld, bundle.get());

    findPlugin (pluginUri, "the bundle " + bundlePath);
}

Lv2Plugin::Lv2Plugin (SearchPath, const std::string& pluginUri)
    : lilvWorld (lilv_world_new())
{
    if (lilvWorld == nullptr)
        throw std::runtime_error ("lilv could not create a world");

    lilv_world_load_all (lilvWorld);

    const char* searchPath = std::getenv ("LV2_PATH");
    findPlugin (pluginUri, searchPath != nullptr ? "LV2_PATH " + std::string (searchPath) : "the default LV2 path");
}

void Lv2Plugin::findPlugin (const std::string& pluginUri, const std::string& where)
{
    const auto uri = newUri (pluginUri);
    lilvPlugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (lilvWorld), uri.get());

    if (lilvPlugin == nullptr)
    {
        lilv_world_free (lilvWorld);
        throw std::runtime_error ("no plug-in " + pluginUri + " in " + where);
    }

    if (! lilv_plugin_verify (lilvPlugin))
    {
        lilv_world_free (lilvWorld);
        throw std::runtime_error ("the data of plug-in " + pluginUri + " in " + where + " is incomplete or invalid");
    }
}

Lv2Plugin::~Lv2Plugin()
{
    lilv_world_free (lilvWorld);
}

LilvNodePtr Lv2Plugin::newUri (const std::string& uri) const
{
    return LilvNodePtr (lilv_new_uri (lilvWorld, uri.c_str()));
}

std::string Lv2Plugin::bundleFolder() const
{
    char* path = lilv_file_uri_parse (lilv_node_as_uri (lilv_plugin_get_bundle_uri (lilvPlugin)), nullptr);

    if (path == nullptr)
        return {};

    std::string result (path);
    lilv_free (path);
    return result;
}

LilvNodesPtr Lv2Plugin::find (const std::string& subject, const std::string& predicate) const
{
    const auto s = newUri (subject);
    const auto p = newUri (predicate);
    return LilvNodesPtr (lilv_world_find_nodes (lilvWorld, s.get(), p.get(), nullptr));
}

std::string Lv2Plugin::stateToTurtle (const LilvState& state)
{
    char* text = lilv_state_to_string (lilvWorld,
                                       uridMap.mapFeatureData(),
                                       uridMap.unmapFeatureData(),
                                       &state,
                                       "urn:orvanta-host-test:state",
                                       nullptr);

    if (text == nullptr)
        throw std::runtime_error ("lilv could not write the state as Turtle");

    std::string result (text);
    lilv_free (text);
    return result;
}

LilvStatePtr Lv2Plugin::stateFromTurtle (const std::string& text)
{
    LilvStatePtr state (lilv_state_new_from_string (lilvWorld, uridMap.mapFeatureData(), text.c_str()));

    if (state == nullptr)
        throw std::runtime_error ("lilv could not read back the state it wrote:\n" + text);

    return state;
}

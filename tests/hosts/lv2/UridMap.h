#pragma once

#include <lv2/urid/urid.h>

#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>

/** The host's urid:map and urid:unmap features. URIDs start at 1 and never change
    for the life of the map; mapping takes a lock because a plug-in may map from any
    thread but its audio thread. */
class UridMap
{
public:
    UridMap();

    UridMap (const UridMap&) = delete;
    UridMap& operator= (const UridMap&) = delete;

    LV2_URID map (const char* uri);
    const char* unmap (LV2_URID urid) const;

    LV2_URID_Map* mapFeatureData() noexcept { return &mapData; }
    LV2_URID_Unmap* unmapFeatureData() noexcept { return &unmapData; }

private:
    mutable std::mutex lock;
    std::unordered_map<std::string, LV2_URID> ids;
    std::deque<std::string> uris; // a deque keeps handed-out c_str() pointers valid
    LV2_URID_Map mapData;
    LV2_URID_Unmap unmapData;
};

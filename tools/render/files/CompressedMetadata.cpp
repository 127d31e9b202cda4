/*
 * The fixed tag keys a render copies across, built once on first use.
 */
#include "CompressedMetadata.h"

const std::vector<std::string>& CompressedMetadata::carriedTags()
{
    static const std::vector<std::string> keys { "title", "artist", "album", "date", "comment", "track" };
    return keys;
}

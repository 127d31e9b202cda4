#pragma once

#include <map>
#include <string>
#include <vector>

/** What a published episode carries besides its audio: tags, chapters and a
    cover picture, in the keys FFmpeg's muxers and demuxers use for every
    container ("title", "artist", "album", "date", "comment", "track"). */
struct CompressedMetadata
{
    struct Chapter
    {
        double startSeconds = 0.0;
        std::string title;
    };

    /** The tags a renderer carries from input to output. */
    static const std::vector<std::string>& carriedTags();

    std::map<std::string, std::string> tags;
    std::vector<Chapter> chapters; // in time order

    // The cover picture's bytes as the file holds them, and their kind.
    std::string coverArt;
    enum class Picture
    {
        none,
        jpeg,
        png
    } coverKind = Picture::none;
    int coverWidth = 0, coverHeight = 0;
};

#pragma once

#include "CompressedMetadata.h"

#include <optional>
#include <string>
#include <vector>

/** Chapters as a user writes them for --chapters: one per line,
    "HH:MM:SS[.mmm] Title", in time order; blank lines are skipped. */
struct ChapterList
{
    /** More than this many chapters, or a file over a megabyte, is refused. */
    static constexpr int mostChapters = 1000;

    /** The chapters in `text`; nothing and `error` set (one line, naming the
        line at fault) when a line does not read. */
    static std::optional<std::vector<CompressedMetadata::Chapter>> parse (const std::string& text, std::string& error);
};

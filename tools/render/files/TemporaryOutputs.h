#pragma once

#include <juce_core/juce_core.h>

/** The renderer's unfinished files: an output being written and a target's
    spool live next to the output under a hidden name of the renderer's own,
    ".orvanta-render-PID-N@HOST.NAME.part" (or ".spool"; earlier versions left
    out "@HOST"), until the output is renamed into place. A run killed
    part-way cannot remove them; the next run into that folder on the same
    machine does, recognising them by that name alone and only once the
    process named in them has ended. Another machine's are left alone: on a
    shared folder they may belong to a task still running there. */
namespace TemporaryOutputs
{
/** A fresh name for a file of this process next to `output`; `kind` is
    "part" or "spool". */
juce::File next (const juce::File& output, const char* kind);

struct Removed
{
    int count = 0;
    juce::int64 bytes = 0;
};

/** The short name of this machine as unfinished files carry it. */
juce::String thisHost();

/** Removes the leftovers of ended runs of this machine directly in `folder` (not below it). */
Removed removeLeftovers (const juce::File& folder);

enum class Placed
{
    placed,
    outputExists, // another process wrote the output first: it is kept, and `temporary` too
    failed
};

/** Renames `temporary` to `output` unless `output` exists, as one step, so that
    two runs finishing the same output keep the first and never interleave:
    renameat2's no-replace flag, or where the file system lacks it (NFS)
    link() then unlink(), which fails just as atomically on an existing name. */
Placed placeWithoutReplacing (const juce::File& temporary, const juce::File& output);

/** Whether a file name is one of the renderer's unfinished files, and if so
    the process that wrote it. */
bool parseName (const juce::String& fileName, int& processId);

/** The same, also giving the machine named in it (empty in names without one). */
bool parseName (const juce::String& fileName, int& processId, juce::String& host);
} // namespace TemporaryOutputs

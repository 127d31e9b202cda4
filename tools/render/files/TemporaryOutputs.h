#pragma once

#include <juce_core/juce_core.h>

/** The renderer's unfinished files: an output being written and a target's
    spool live next to the output under a hidden name of the renderer's own,
    ".orvanta-render-PID-N.NAME.part" (or ".spool"), until the output is
    renamed into place. A run killed part-way cannot remove them; the next run
    into that folder does, recognising them by that name alone and only once
    the process named in them has ended. */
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

/** Removes the leftovers of ended runs directly in `folder` (not below it). */
Removed removeLeftovers (const juce::File& folder);

/** Whether a file name is one of the renderer's unfinished files, and if so
    the process that wrote it. */
bool parseName (const juce::String& fileName, int& processId);
} // namespace TemporaryOutputs

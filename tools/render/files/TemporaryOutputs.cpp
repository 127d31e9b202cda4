#include "TemporaryOutputs.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <unistd.h>

namespace
{
const juce::String prefix (".orvanta-render-");

/** Whether the process that wrote a leftover may still be writing it: it
    runs, and (where /proc tells) it is a renderer, not a process that took
    over its number since. */
bool mayStillRun (int processId)
{
    if (processId == (int) getpid())
        return true;

    if (kill ((pid_t) processId, 0) != 0 && errno == ESRCH)
        return false;

    const juce::File process ("/proc/" + juce::String (processId));

    if (juce::File ("/proc/self/comm").existsAsFile() && process.isDirectory())
    {
        // A killed process its parent has not reaped yet writes nothing more.
        const auto state = process.getChildFile ("stat").loadFileAsString().fromLastOccurrenceOf (")", false, false).trim();

        if (state.startsWith ("Z") || state.startsWith ("X"))
            return false;

        return process.getChildFile ("comm").loadFileAsString().trim().startsWith ("orvanta-render");
    }

    return true;
}
} // namespace

namespace TemporaryOutputs
{
juce::File next (const juce::File& output, const char* kind)
{
    static std::atomic<int> counter { 0 };
    return output.getSiblingFile (prefix + juce::String ((int) getpid()) + "-" + juce::String (++counter) + "."
                                  + output.getFileName() + "." + kind);
}

bool parseName (const juce::String& fileName, int& processId)
{
    if (! fileName.startsWith (prefix) || ! (fileName.endsWith (".part") || fileName.endsWith (".spool")))
        return false;

    // PID-N.NAME.KIND: two runs of digits, then a name of at least one character.
    const auto rest = fileName.substring (prefix.length());
    const auto pid = rest.upToFirstOccurrenceOf ("-", false, false);
    const auto afterPid = rest.fromFirstOccurrenceOf ("-", false, false);
    const auto sequence = afterPid.upToFirstOccurrenceOf (".", false, false);
    const auto name = afterPid.fromFirstOccurrenceOf (".", false, false).upToLastOccurrenceOf (".", false, false);

    if (pid.isEmpty() || pid.length() > 9 || ! pid.containsOnly ("0123456789") || sequence.isEmpty()
        || ! sequence.containsOnly ("0123456789") || name.isEmpty())
        return false;

    processId = pid.getIntValue();
    return processId > 0;
}

Removed removeLeftovers (const juce::File& folder)
{
    Removed removed;

    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, prefix + "*", juce::File::findFiles))
    {
        const auto& file = entry.getFile();
        int processId = 0;

        if (! parseName (file.getFileName(), processId) || file.isSymbolicLink() || mayStillRun (processId))
            continue;

        const auto size = file.getSize();

        if (file.deleteFile())
        {
            ++removed.count;
            removed.bytes += size;
        }
    }

    return removed;
}
} // namespace TemporaryOutputs

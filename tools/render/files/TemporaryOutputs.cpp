#include "TemporaryOutputs.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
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
juce::String thisHost()
{
    char name[256] = {};
    gethostname (name, sizeof (name) - 1);

    // The short name, in characters a file name and the parse below can carry.
    juce::String host;

    for (const char* c = name; *c != 0 && *c != '.' && host.length() < 63; ++c)
        if (juce::CharacterFunctions::isLetterOrDigit ((juce::juce_wchar) (unsigned char) *c) || *c == '-' || *c == '_')
            host << juce::String::charToString ((juce::juce_wchar) (unsigned char) *c);

    return host.isEmpty() ? juce::String ("host") : host;
}

juce::File next (const juce::File& output, const char* kind)
{
    static std::atomic<int> counter { 0 };
    static const auto host = thisHost();
    return output.getSiblingFile (prefix + juce::String ((int) getpid()) + "-" + juce::String (++counter) + "@" + host + "."
                                  + output.getFileName() + "." + kind);
}

bool parseName (const juce::String& fileName, int& processId, juce::String& host)
{
    if (! fileName.startsWith (prefix) || ! (fileName.endsWith (".part") || fileName.endsWith (".spool")))
        return false;

    // PID-N[@HOST].NAME.KIND: two runs of digits, the host where names carry
    // one, then a name of at least one character.
    const auto rest = fileName.substring (prefix.length());
    const auto pid = rest.upToFirstOccurrenceOf ("-", false, false);
    const auto afterPid = rest.fromFirstOccurrenceOf ("-", false, false);
    const auto sequenceAndHost = afterPid.upToFirstOccurrenceOf (".", false, false);
    const auto sequence = sequenceAndHost.upToFirstOccurrenceOf ("@", false, false);
    const auto name = afterPid.fromFirstOccurrenceOf (".", false, false).upToLastOccurrenceOf (".", false, false);
    host = sequenceAndHost.fromFirstOccurrenceOf ("@", false, false);

    if (pid.isEmpty() || pid.length() > 9 || ! pid.containsOnly ("0123456789") || sequence.isEmpty()
        || ! sequence.containsOnly ("0123456789") || name.isEmpty()
        || (sequenceAndHost.containsChar ('@') && host.isEmpty()))
        return false;

    processId = pid.getIntValue();
    return processId > 0;
}

bool parseName (const juce::String& fileName, int& processId)
{
    juce::String host;
    return parseName (fileName, processId, host);
}

Placed placeWithoutReplacing (const juce::File& temporary, const juce::File& output)
{
    const auto from = temporary.getFullPathName().toRawUTF8();
    const auto to = output.getFullPathName().toRawUTF8();

    if (renameat2 (AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
        return Placed::placed;

    if (errno == EEXIST)
        return Placed::outputExists;

    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return Placed::failed;

    if (link (from, to) != 0)
        return errno == EEXIST ? Placed::outputExists : Placed::failed;

    unlink (from);
    return Placed::placed;
}

Removed removeLeftovers (const juce::File& folder)
{
    Removed removed;

    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, prefix + "*", juce::File::findFiles))
    {
        const auto& file = entry.getFile();
        int processId = 0;
        juce::String host;

        // Another machine's process (a task of a sharded run on a shared
        // folder) cannot be looked up from here: its file may be being written.
        if (! parseName (file.getFileName(), processId, host) || file.isSymbolicLink()
            || (host.isNotEmpty() && host != thisHost()) || mayStillRun (processId))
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

#include "platform/HostEnvironment.h"

#include <pwd.h>
#include <unistd.h>

#include <vector>

namespace quorvel::platform
{
juce::String userFullName()
{
    // The full name is the first comma-separated field of the password
    // database's GECOS entry (the rest holds room and telephone numbers).
    long bufferSize = sysconf (_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer ((size_t) (bufferSize > 0 ? bufferSize : 16384));

    passwd entry {};
    passwd* found = nullptr;

    if (getpwuid_r (getuid(), &entry, buffer.data(), buffer.size(), &found) != 0
        || found == nullptr
        || found->pw_gecos == nullptr)
        return {};

    return juce::String::fromUTF8 (found->pw_gecos).upToFirstOccurrenceOf (",", false, false);
}

juce::String hostApplicationPath()
{
    return juce::File::getSpecialLocation (juce::File::hostApplicationPath).getFullPathName();
}
} // namespace quorvel::platform

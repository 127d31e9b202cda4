#pragma once

#include <juce_core/juce_core.h>

/** What the plug-in learns about the process that hosts it. */
namespace quorvel::platform
{
/** The full name of the user running the host, as UTF-8; empty if there is none. */
juce::String userFullName();

/** The absolute path of the host application's executable. */
juce::String hostApplicationPath();
} // namespace quorvel::platform

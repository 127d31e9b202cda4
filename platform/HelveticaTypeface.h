#pragma once

#include <juce_graphics/juce_graphics.h>

namespace quorvel::platform
{
/** The face to draw in wherever the plug-in asks for "Helvetica".

    On macOS this is null: the system's own Helvetica is found by name. Elsewhere
    the framework matches typeface names exactly and finds no "Helvetica", which
    would leave every text blank; there it returns a metric-compatible face that
    is built into the plug-in, so the window draws the same on every machine.
*/
juce::Typeface::Ptr helveticaReplacement();
} // namespace quorvel::platform

#include "HelveticaTypeface.h"

namespace quorvel::platform
{
// The system has Helvetica and the framework finds it by name.
juce::Typeface::Ptr helveticaReplacement() { return {}; }
} // namespace quorvel::platform

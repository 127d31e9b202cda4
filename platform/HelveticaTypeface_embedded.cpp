#include "HelveticaTypeface.h"

#include "OrvantaFonts.h"

namespace quorvel::platform
{
juce::Typeface::Ptr helveticaReplacement()
{
    // One instance for the whole process: the framework copies the font data into
    // each face it creates, so creating it once keeps that copy to one.
    static const juce::Typeface::Ptr face =
        juce::Typeface::createSystemTypefaceFor (OrvantaFonts::HelveticaReplacement_ttf,
                                                 (size_t) OrvantaFonts::HelveticaReplacement_ttfSize);
    return face;
}
} // namespace quorvel::platform

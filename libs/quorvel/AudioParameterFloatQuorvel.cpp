/*
 * Builds a float parameter whose range is fixed to 0..1 with a default of 0, and keeps its display
 * description in const fields. Host text conversion goes through GetValueAsText() and
 * GetValueFromText(), and GetChoiceIndex() maps a normalised value onto the step grid.
 */
#include "quorvel/AudioParameterFloatQuorvel.h"

#include <cmath>

namespace juce
{

// The parameter ID carries version 0, and the base default is 0 because getDefaultValue() returns
// the settable defaultValue instead.
AudioParameterFloatQuorvel::AudioParameterFloatQuorvel (String parameterID,
                                                        String parameterName,
                                                        float displayMinimum,
                                                        float displayMaximum,
                                                        int kindOfDisplay,
                                                        std::vector<std::string> namesOfChoices,
                                                        int numberOfSteps)
    : AudioParameterFloat (ParameterID { parameterID, 0 },
                           parameterName,
                           NormalisableRange<float> (0.0f, 1.0f),
                           0.0f,
                           AudioParameterFloatAttributes().withStringFromValueFunction (
                               [this] (float newValue, int)
                               {
                                   // The text comes back as UTF-8 in a std::string, and the host's
                                   // maximum-length argument is ignored.
                                   return String::fromUTF8 (GetValueAsText (newValue).c_str());
                               })
                               // Text that names no value leaves the parameter as it is.
                               .withValueFromStringFunction ([this] (const String& text)
                                                             { return GetValueFromText (text).value_or (get()); })),
      displayKind (kindOfDisplay),
      numSteps (numberOfSteps),
      displayMin (displayMinimum),
      displayMax (displayMaximum),
      choiceNames (std::move (namesOfChoices))
{
}

AudioParameterFloatQuorvel::~AudioParameterFloatQuorvel() = default;

int AudioParameterFloatQuorvel::GetChoiceIndex (float normalisedValue) const noexcept
{
    // Fewer than two steps leaves one position, so every value maps to index 0.
    if (numSteps < 2)
        return 0;

    // std::round rounds halves away from zero, as the index must.
    const float index = std::round ((float) (numSteps - 1) * normalisedValue);

    // A value that is not a number (or absurdly large) has no sensible index.
    if (! (std::abs (index) < 1.0e9f))
        return 0;

    // With 4 steps, 0.5 gives round(1.5) = 2, and 0.3333 gives round(0.9999) = 1.
    return (int) index;
}

} // namespace juce

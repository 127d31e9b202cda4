#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>
#include <string>
#include <vector>

namespace juce
{

/** A float parameter over 0..1 (so its plain and normalised values are the same
    number) that carries its own display description: how the value is shown
    (displayKind), over which display range, in how many steps, with which choice
    names and unit. Hosts and the editor get its text from GetValueAsText().
*/
class AudioParameterFloatQuorvel : public AudioParameterFloat
{
public:
    /** The display kind of a list of named choices. */
    static constexpr int namedChoicesKind = 10;

    AudioParameterFloatQuorvel (String parameterID,
                                String parameterName,
                                float displayMinimum,
                                float displayMaximum,
                                int kindOfDisplay,
                                std::vector<std::string> namesOfChoices,
                                int numberOfSteps);

    ~AudioParameterFloatQuorvel() override;

    /** The text shown for the normalised value `normalisedValue`. Safe on any thread. */
    std::string GetValueAsText (float normalisedValue) const;

    /** The normalised value a typed text stands for: a choice name in any case
        (or the number of a named choice), or the number a value text shows, with
        its unit or prefix where the text has one. Nothing for text that names no
        value. Safe on any thread. */
    std::optional<float> GetValueFromText (const String& text) const;

    /** A duration as the count of its largest non-zero unit ("2 hours", "500 ms").
        The second argument is accepted for callers that pass one and is unused. */
    static std::string ShowDuration (double seconds, unsigned = 0);

    /** round((numSteps - 1) * value) in single precision, halves away from zero;
        0 with fewer than two steps or for a value that is not a number. */
    int GetChoiceIndex (float normalisedValue) const noexcept;

    const int displayKind;
    float defaultValue = 0.0f;
    /** The value the processing path saw last; starts outside every possible value
        so that the first comparison always reports a change. Audio thread only. */
    float lastValue = -1e20f;
    const int numSteps;
    const float displayMin;
    const float displayMax;
    const std::vector<std::string> choiceNames;
    String unitLabel;

private:
    // The host reads the owner's defaultValue, which is set after construction.
    float getDefaultValue() const override { return defaultValue; }

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioParameterFloatQuorvel)
};

} // namespace juce

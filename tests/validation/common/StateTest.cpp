// A saved state restored, as a host reopening a session or loading a preset does:
// the restored instance sounds like the original, and the host shows the restored
// Mode, not a stale one. A new instance shows its default.

#include "BlockProcessing.h"
#include "SampleComparison.h"
#include "TestSignal.h"
#include "ValidationCases.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <ostream>
#include <string>

namespace
{

/** The saved state keeps Mode to four decimals. */
constexpr float statePrecision = 0.00005f;

/** The mode a value selects: round(9 x value), as the plug-in computes it. */
long choiceIndex (float value)
{
    return std::lround (9.0f * value);
}

struct StateCase
{
    const char* name;
    float value;

    friend std::ostream& operator<< (std::ostream& stream, const StateCase& c) { return stream << c.name; }
};

const StateCase stateCases[] = {
    { "bypass", bypass.value },
    { "Gentle", gentle.value },
    { "Medium", medium.value },
    { "Powerful", powerful.value },
    // Positions with no name: hosts may store any value in 0..1.
    { "Unnamed", 0.5f },
    { "Top", 1.0f },
};

std::string stateCaseName (const ::testing::TestParamInfo<StateCase>& info)
{
    return info.param.name;
}

/** A state saved from an instance that ran a while in the case's mode. */
std::vector<char> savedInMode (float value, StereoAudio* outputOfOriginal = nullptr)
{
    const auto input = TestSignal::generate (referenceSampleRate, 3.0);
    const auto original = openInMode (referenceSampleRate, referenceBlockSize, value);
    const auto output = processed (*original, input, referenceBlockSize);

    if (outputOfOriginal != nullptr)
        *outputOfOriginal = output;

    return original->saveState();
}

/** Passes when the host shows `expected` for Mode, as closely as the state keeps it. */
::testing::AssertionResult hostShows (HostedEffect& effect, float expected)
{
    const auto seen = effect.hostSeenMode();

    if (! seen.has_value())
        return ::testing::AssertionFailure() << "the plug-in never told the host the value of Mode";

    if (! (std::abs (*seen - expected) <= statePrecision) || choiceIndex (*seen) != choiceIndex (expected))
        return ::testing::AssertionFailure() << "the host shows Mode at " << *seen << ", expected " << expected;

    return ::testing::AssertionSuccess();
}

/** One block, for the plug-in to say what it has to say. */
void runOneBlock (HostedEffect& effect)
{
    auto audio = TestSignal::generate (referenceSampleRate, 1.0);
    processFrames (effect, audio, 0, referenceBlockSize, referenceBlockSize);
}
} // namespace

class State : public ::testing::TestWithParam<StateCase>
{
};

TEST_P (State, RestoredInstanceSoundsLikeTheOriginal)
{
    const auto value = GetParam().value;
    const auto input = TestSignal::generate (referenceSampleRate, 3.0);

    StereoAudio original;
    const auto state = savedInMode (value, &original);

    const auto restored = openEffect (referenceSampleRate, referenceBlockSize);
    restored->restoreState (state);
    const SampleComparison comparison (original, processed (*restored, input, referenceBlockSize), referenceBlockSize);
    EXPECT_TRUE (comparison.identical()) << comparison.describe();

    // A new instance starts at Medium: elsewhere a restore that did nothing must show.
    if (choiceIndex (value) != choiceIndex (medium.value))
    {
        const auto untouched = processed (*openEffect (referenceSampleRate, referenceBlockSize), input, referenceBlockSize);
        EXPECT_FALSE (SampleComparison (untouched, original, referenceBlockSize).identical()) << "the mode sounds like the default";
    }
}

TEST_P (State, RestoredIntoNewInstanceHostSeesItsMode)
{
    const auto value = GetParam().value;
    const auto state = savedInMode (value);

    const auto restored = openEffect (referenceSampleRate, referenceBlockSize);
    restored->restoreState (state);
    runOneBlock (*restored);

    EXPECT_TRUE (hostShows (*restored, value));
}

TEST_P (State, RestoredIntoRunningInstanceHostSeesItsMode)
{
    const auto value = GetParam().value;
    const auto state = savedInMode (value);

    // Running in another mode, the one the host shows, when the state arrives.
    const auto before = choiceIndex (value) == choiceIndex (bypass.value) ? powerful.value : bypass.value;
    const auto running = openInMode (referenceSampleRate, referenceBlockSize, before);
    auto audio = TestSignal::generate (referenceSampleRate, 1.0);
    processFrames (*running, audio, 0, audio.numFrames(), referenceBlockSize);
    ASSERT_TRUE (hostShows (*running, before));

    running->restoreState (state);
    runOneBlock (*running);

    EXPECT_TRUE (hostShows (*running, value));
}

INSTANTIATE_TEST_SUITE_P (EveryPosition, State, ::testing::ValuesIn (stateCases), stateCaseName);

TEST (NewInstance, HostSeesDefaultModeAfterFirstBlock)
{
    const auto effect = openEffect (referenceSampleRate, referenceBlockSize);
    runOneBlock (*effect);

    EXPECT_TRUE (hostShows (*effect, medium.value));
}

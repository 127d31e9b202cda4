// The search for a target's gain and limiter ceiling, against files modelled
// by what a writing with a given gain and limit measures.

#include "LoudnessTargetSearch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

namespace
{
constexpr double target = -16.0, ceiling = -1.0;

/** A file: its loudness before any gain, and what a writing measures. */
struct Model
{
    double lufsBeforeGain;
    std::function<double (const LoudnessTargetSearch::Setting&)> lufs;
    std::function<double (const LoudnessTargetSearch::Setting&)> truePeak;
};

/** Loudness that follows the gain one for one up to `knee` dB of gain, then
    `slope` LU per dB: a limiter taking more and more of it. */
std::function<double (const LoudnessTargetSearch::Setting&)> limitedAbove (double lufsBeforeGain, double knee, double slope)
{
    return [=] (const LoudnessTargetSearch::Setting& s)
    { return lufsBeforeGain + std::min (s.gainDb, knee) + slope * std::max (0.0, s.gainDb - knee); };
}

/** A meter that reads peaks `over` dB above where the limiter holds them. */
std::function<double (const LoudnessTargetSearch::Setting&)> peaksAt (double over)
{
    return [=] (const LoudnessTargetSearch::Setting& s) { return s.limitDbtp + over; };
}

struct Outcome
{
    std::vector<LoudnessTargetSearch::Setting> writings;
    int chosen = -1;
    double lufs = 0.0, truePeak = 0.0;
};

Outcome runSearch (const Model& model)
{
    LoudnessTargetSearch search (target, ceiling, model.lufsBeforeGain);
    Outcome outcome;

    for (;;)
    {
        const auto setting = search.next();
        outcome.writings.push_back (setting);

        if (! search.record (model.lufs (setting), model.truePeak (setting)))
            break;
    }

    outcome.chosen = search.getChosen();
    outcome.lufs = search.getChosenLufs();
    outcome.truePeak = search.getChosenTruePeak();

    // Only the last two writings are still there to keep.
    EXPECT_GE (outcome.chosen, (int) outcome.writings.size() - 2);
    EXPECT_LT (outcome.chosen, (int) outcome.writings.size());
    EXPECT_LE ((int) outcome.writings.size(), LoudnessTargetSearch::maxWritings);
    return outcome;
}
} // namespace

TEST (LoudnessTargetSearch, WritesOnceWhenTheGainAloneMeetsTheTarget)
{
    const auto outcome = runSearch ({ -30.0, limitedAbove (-30.0, 100.0, 1.0), peaksAt (-3.0) });
    ASSERT_EQ (outcome.writings.size(), 1u);
    EXPECT_EQ (outcome.writings[0].gainDb, 14.0);
    EXPECT_EQ (outcome.writings[0].limitDbtp, ceiling);
    EXPECT_EQ (outcome.chosen, 0);
}

TEST (LoudnessTargetSearch, MakesUpTheLoudnessTheLimiterTakesAway)
{
    // From a limiter giving back nearly all of the gain to one giving back
    // little more than a quarter, starting a little or well before the target.
    struct Case
    {
        double knee, slope;
    };

    const Case cases[] = { { 12.0, 0.9 }, { 12.0, 0.5 }, { 10.0, 0.3 }, { 5.0, 0.6 }, { 13.5, 0.27 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("knee " + std::to_string (c.knee) + " dB, slope " + std::to_string (c.slope));
        const auto outcome = runSearch ({ -30.0, limitedAbove (-30.0, c.knee, c.slope), peaksAt (0.0) });
        EXPECT_NEAR (outcome.lufs, target, LoudnessTargetSearch::tolerance);
        EXPECT_LE (outcome.truePeak, ceiling);
        EXPECT_GT (outcome.writings.size(), 1u);
    }
}

TEST (LoudnessTargetSearch, KeepsTheWritingBeforeWhenMoreGainOnlyFeedsTheLimiter)
{
    // Past 2 dB of gain, a dB more gives a twentieth of an LU: a ceiling far
    // too low for the target.
    const auto outcome = runSearch ({ -30.0, limitedAbove (-30.0, 2.0, 0.05), peaksAt (0.0) });
    ASSERT_EQ (outcome.writings.size(), 2u);
    EXPECT_EQ (outcome.chosen, 0);
    EXPECT_NEAR (outcome.lufs, -27.4, 1e-9);

    // No step of gain bigger than largestStepDb.
    EXPECT_EQ (outcome.writings[1].gainDb - outcome.writings[0].gainDb, LoudnessTargetSearch::largestStepDb);
}

TEST (LoudnessTargetSearch, LowersTheLimiterByWhatAPeakCameOutOver)
{
    // The meter reads 0.03 dB over whatever the limiter holds to, once.
    int writing = 0;
    Model model { -30.0, limitedAbove (-30.0, 100.0, 1.0),
                  [&writing] (const LoudnessTargetSearch::Setting& s) { return s.limitDbtp + (writing++ == 0 ? 0.03 : 0.0); } };
    const auto outcome = runSearch (model);

    ASSERT_EQ (outcome.writings.size(), 2u);
    EXPECT_NEAR (outcome.writings[1].limitDbtp, ceiling - 0.03 - LoudnessTargetSearch::limiterMarginDb, 1e-12);
    EXPECT_EQ (outcome.writings[1].gainDb, outcome.writings[0].gainDb);
    EXPECT_EQ (outcome.chosen, 1);
    EXPECT_LE (outcome.truePeak, ceiling);
}

TEST (LoudnessTargetSearch, StopsAfterItsLastWritingWhateverItMeasured)
{
    // A peak the limiter never holds: the renderer refuses what is kept.
    const auto overCeiling = runSearch ({ -30.0, limitedAbove (-30.0, 100.0, 1.0), [] (const auto&) { return 0.5; } });
    EXPECT_EQ ((int) overCeiling.writings.size(), LoudnessTargetSearch::maxWritings);
    EXPECT_EQ (overCeiling.chosen, LoudnessTargetSearch::maxWritings - 1);
    EXPECT_GT (overCeiling.truePeak, ceiling);

    // Loudness that does not follow the gain at all (and reads as missed).
    const auto deaf = runSearch ({ -30.0, [] (const auto&) { return -20.0; }, peaksAt (0.0) });
    EXPECT_LE ((int) deaf.writings.size(), LoudnessTargetSearch::maxWritings);
    EXPECT_EQ (deaf.lufs, -20.0);
}

TEST (LoudnessTargetSearch, TakesAnUnmeasurableWritingAsOnTarget)
{
    for (const double unmeasurable : { std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::infinity() })
    {
        const auto outcome = runSearch ({ -30.0, [=] (const auto&) { return unmeasurable; }, peaksAt (0.0) });
        EXPECT_EQ (outcome.writings.size(), 1u);
        EXPECT_EQ (outcome.lufs, target);
    }
}

TEST (LoudnessTargetSearch, AimsItsSecondWritingByTheSlopeItsFirstEstimated)
{
    // The first writing's writer worked out what a dB more would have given:
    // the second then lands on target, whatever the limiter's slope (within
    // one step of largestStepDb).
    struct Case
    {
        double knee, slope;
    };

    const Case cases[] = { { 12.0, 0.9 }, { 12.0, 0.5 }, { 12.5, 0.3 }, { 13.5, 0.27 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("knee " + std::to_string (c.knee) + " dB, slope " + std::to_string (c.slope));
        const auto lufs = limitedAbove (-30.0, c.knee, c.slope);
        LoudnessTargetSearch search (target, ceiling, -30.0);
        std::vector<LoudnessTargetSearch::Setting> writings;

        for (bool more = true; more;)
        {
            writings.push_back (search.next());
            const double estimate = writings.size() == 1 ? c.slope : std::numeric_limits<double>::quiet_NaN();
            more = search.recordHeldByLimiter (lufs (writings.back()), estimate);
        }

        ASSERT_EQ (writings.size(), 2u);
        EXPECT_NEAR (writings[1].gainDb, 14.0 + (target - lufs (writings[0])) / c.slope, 1e-9);
        EXPECT_EQ (writings[1].limitDbtp, ceiling);
        EXPECT_EQ (search.getChosen(), 1);
        EXPECT_NEAR (search.getChosenLufs(), target, 1e-9);

        // Held by the limiter: no reading of a peak to report.
        EXPECT_EQ (search.getChosenTruePeak(), -std::numeric_limits<double>::infinity());
    }
}

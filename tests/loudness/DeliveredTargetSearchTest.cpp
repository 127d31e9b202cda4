// Where the next encoding of a lossy file aims, from what the earlier ones
// measured decoded: the encoder's change of loudness taken as it was, except
// where it flips between two encodings either side of the target.

#include "DeliveredTargetSearch.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
constexpr double target = -16.0, ceiling = -1.0;

struct Encoded
{
    DeliveredTargetSearch::Setting setting;
    double encodedLufs, deliveredLufs, truePeakDbtp;
};
} // namespace

TEST (DeliveredTargetSearch, AimsTheNextEncodingFromWhatTheEncoderChanged)
{
    struct Case
    {
        const char* what;
        std::vector<Encoded> encodings;
        double aimLufs, limitDbtp;
    };

    const Case cases[] = {
        { "one miss: the encoder's change is allowed for",
          { { { 4.0, -1.5 }, -16.0, -16.43, -1.4 } }, -15.57, -1.5 },
        // An encoder whose change flips with a fraction of a dB of gain: aimed
        // between the two, where the line through them meets the target.
        { "two either side at one ceiling: between them",
          { { { 7.96, -2.0 }, -15.98, -16.13, -1.3 }, { { 8.17, -2.0 }, -15.89, -15.88, -1.3 } },
          -15.98 + (0.13 / 0.25) * 0.09, -2.0 },
        { "two on the same side: the last change",
          { { { 4.0, -1.5 }, -16.0, -16.2, -1.3 }, { { 4.2, -1.5 }, -15.8, -16.15, -1.3 } }, -15.65, -1.5 },
        // The ceiling moves for the next one, so the pair says nothing of it.
        { "either side but the last one over the ceiling: the last change",
          { { { 4.0, -1.5 }, -16.0, -16.2, -1.3 }, { { 4.4, -1.5 }, -15.6, -15.7, -0.8 } }, -15.9, -1.5 - 1.25 * 0.2 - 0.1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        DeliveredTargetSearch search (target, ceiling);
        bool again = false;

        for (const auto& e : c.encodings)
            again = search.record (e.setting, e.encodedLufs, e.deliveredLufs, e.truePeakDbtp);

        ASSERT_TRUE (again);
        EXPECT_NEAR (search.nextAimLufs(), c.aimLufs, 1e-9);
        EXPECT_NEAR (search.nextLimitDbtp(), c.limitDbtp, 1e-9);
    }
}

TEST (DeliveredTargetSearch, KeepsTheFirstOnTargetElseTheBestAfterTheLast)
{
    DeliveredTargetSearch hit (target, ceiling);
    EXPECT_TRUE (hit.record ({ 4.0, -1.5 }, -16.0, -16.3, -1.2));
    EXPECT_FALSE (hit.record ({ 4.3, -1.5 }, -15.7, -16.05, -1.1));
    EXPECT_EQ (hit.getChosen(), 1);
    EXPECT_TRUE (hit.chosenIsUnderCeiling());

    // None on target: under the ceiling comes first, then the nearest.
    DeliveredTargetSearch missed (target, ceiling);
    const Encoded tries[] = { { { 4.0, -1.5 }, -16.0, -15.7, -0.9 },
                              { { 4.0, -1.725 }, -16.0, -16.3, -1.2 },
                              { { 4.3, -1.725 }, -15.7, -16.2, -1.1 },
                              { { 4.5, -1.725 }, -15.5, -15.75, -1.05 } };
    bool again = true;

    for (const auto& e : tries)
    {
        ASSERT_TRUE (again);
        again = missed.record (e.setting, e.encodedLufs, e.deliveredLufs, e.truePeakDbtp);
    }

    EXPECT_FALSE (again);
    EXPECT_EQ (missed.getNumEncodings(), DeliveredTargetSearch::maxEncodings);
    EXPECT_EQ (missed.getChosen(), 2);
}

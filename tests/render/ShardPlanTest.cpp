// ShardPlan: how N tasks split one input list with no coordinator. The plan
// must balance the audio (estimated from names and sizes), come out the same whatever order the inputs are met in,
// and refuse a share that is not K of N.

#include "ShardPlan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <numeric>

namespace
{
std::vector<ShardPlan::Input> inputsOfSizes (const std::vector<std::int64_t>& sizes)
{
    std::vector<ShardPlan::Input> inputs;

    for (size_t i = 0; i < sizes.size(); ++i)
        inputs.push_back ({ "in/file" + std::to_string (100 + i) + ".wav", sizes[i] });

    return inputs;
}
} // namespace

TEST (ShardPlan, BalancesHeaviestFirst)
{
    struct Case
    {
        std::vector<std::int64_t> sizes;
        int count;
        std::vector<std::int64_t> loads; // shares 1 to N
    };

    const Case cases[] = {
        { { 10, 10, 10, 10, 10, 10, 10, 10 }, 4, { 20, 20, 20, 20 } },
        { { 1, 2, 3, 4, 5, 6, 7 }, 3, { 10, 9, 9 } },
        // Largest first's worst case for two shares: 7 where 6 was possible (7/6 = 4/3 - 1/6).
        { { 2, 3, 2, 3, 2 }, 2, { 7, 5 } },
        // One input above total/N: its share is longer, whatever the rule.
        { { 1, 100, 1, 1 }, 2, { 100, 3 } },
        // More shares than inputs: the rest get nothing, and still exist.
        { { 5, 3 }, 4, { 5, 3, 0, 0 } },
        { {}, 3, { 0, 0, 0 } },
        { { 4, 9, 1 }, 1, { 14 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::PrintToString (c.sizes) + " into " + std::to_string (c.count));
        EXPECT_EQ (ShardPlan::loads (inputsOfSizes (c.sizes), c.count), c.loads);
    }
}

TEST (ShardPlan, WeighsCompressedFilesByTheAudioTheyHold)
{
    struct Case
    {
        const char* name;
        std::int64_t bytes, work;
    };

    for (const auto& c : { Case { "in/a.wav", 100, 100 }, Case { "in/a.aiff", 100, 100 }, Case { "in/a.flac", 100, 200 },
                           Case { "in/a.MP3", 100, 1200 }, Case { "in/a.m4a", 100, 1200 }, Case { "in/a.opus", 100, 1200 },
                           Case { "in/a.ogg", 100, 1200 }, Case { "in/a.webm", 100, 1200 }, Case { "in.mp3/take", 100, 100 },
                           Case { "in/noextension", 100, 100 }, Case { "in/a.mp3", -1, 0 } })
        EXPECT_EQ (ShardPlan::work ({ c.name, c.bytes }), c.work) << c.name;

    // A WAV as large as eight MP3s together holds far less audio than they do:
    // it shares with two of them, not with none.
    std::vector<ShardPlan::Input> inputs { { "in/long.wav", 1150000 } };

    for (int i = 0; i < 8; ++i)
        inputs.push_back ({ "in/take" + std::to_string (i) + ".mp3", 130000 });

    EXPECT_EQ (ShardPlan::loads (inputs, 4), (std::vector<std::int64_t> { 4270000, 3120000, 3120000, 3120000 }));
}

TEST (ShardPlan, GivesEveryInputToOneShareAndKeepsEachNearItsPart)
{
    // Speech-like sizes: many similar files and a few long ones.
    std::vector<std::int64_t> sizes;

    for (int i = 0; i < 200; ++i)
        sizes.push_back (1000000 + (i * 7919) % 900000 + (i % 37 == 0 ? 20000000 : 0));

    const auto inputs = inputsOfSizes (sizes);
    const auto total = std::accumulate (sizes.begin(), sizes.end(), (std::int64_t) 0);

    for (const int count : { 2, 3, 4, 7, 16 })
    {
        SCOPED_TRACE (count);
        const auto assigned = ShardPlan::assign (inputs, count);
        ASSERT_EQ (assigned.size(), inputs.size());
        EXPECT_TRUE (std::all_of (assigned.begin(), assigned.end(), [count] (int share) { return share >= 1 && share <= count; }));

        // Named .wav: each weighs its bytes.
        const auto loads = ShardPlan::loads (inputs, count);
        EXPECT_EQ (std::accumulate (loads.begin(), loads.end(), (std::int64_t) 0), total);

        // Largest first leaves no share more than the last input it placed
        // (at most the largest) above the mean.
        const auto largest = *std::max_element (sizes.begin(), sizes.end());
        EXPECT_LE (*std::max_element (loads.begin(), loads.end()), total / count + largest);
    }
}

TEST (ShardPlan, ComesOutTheSameWhateverOrderTheInputsAreMet)
{
    auto inputs = inputsOfSizes ({ 30, 10, 20, 10, 10, 50, 20, 40 });
    const auto reference = ShardPlan::assign (inputs, 3);
    const auto fingerprint = ShardPlan::fingerprint (inputs);

    std::map<std::string, int> byName;

    for (size_t i = 0; i < inputs.size(); ++i)
        byName[inputs[i].name] = reference[i];

    // Equal sizes go by name, so no order can tip a tie another way.
    for (int round = 0; round < 20; ++round)
    {
        std::rotate (inputs.begin(), inputs.begin() + 3, inputs.end());
        std::swap (inputs[(size_t) round % inputs.size()], inputs[(size_t) (round * 5 + 1) % inputs.size()]);
        const auto assigned = ShardPlan::assign (inputs, 3);

        for (size_t i = 0; i < inputs.size(); ++i)
            EXPECT_EQ (assigned[i], byName[inputs[i].name]) << inputs[i].name;

        EXPECT_EQ (ShardPlan::fingerprint (inputs), fingerprint);
    }
}

TEST (ShardPlan, FingerprintChangesWithAnyNameOrSize)
{
    const auto inputs = inputsOfSizes ({ 30, 10, 20 });
    const auto fingerprint = ShardPlan::fingerprint (inputs);
    EXPECT_EQ (fingerprint.size(), 16u);

    auto added = inputs;
    added.push_back ({ "in/new.wav", 5 });
    auto grown = inputs;
    grown[1].bytes += 1;
    auto renamed = inputs;
    renamed[2].name = "in/other.wav";
    auto gone = inputs;
    gone.pop_back();
    // A name and a size must not run together: "a1" + 23 is not "a" + 123.
    const std::vector<ShardPlan::Input> joined { { "a1", 23 } }, split { { "a", 123 } };

    for (const auto* changed : { &added, &grown, &renamed, &gone })
        EXPECT_NE (ShardPlan::fingerprint (*changed), fingerprint);

    EXPECT_NE (ShardPlan::fingerprint (joined), ShardPlan::fingerprint (split));
}

TEST (ShardPlan, ParsesKOfNAndRefusesAnythingElseInOneLine)
{
    struct Valid
    {
        const char* text;
        int index, count;
    };

    for (const auto& c : { Valid { "1/1", 1, 1 }, Valid { "2/4", 2, 4 }, Valid { "4/4", 4, 4 }, Valid { "03/10", 3, 10 },
                           Valid { "100000/100000", 100000, 100000 } })
    {
        std::string error;
        const auto share = ShardPlan::parseShare (c.text, error);
        ASSERT_TRUE (share.has_value()) << c.text << ": " << error;
        EXPECT_EQ (share->index, c.index);
        EXPECT_EQ (share->count, c.count);
    }

    for (const char* text : { "0/0", "5/4", "a/b", "0/4", "2/1", "1/0", "", "1", "/4", "1/", "1/4/2", "-1/4", "1.5/4",
                              " 1/4", "1/100001", "99999999/99999999" })
    {
        std::string error;
        EXPECT_FALSE (ShardPlan::parseShare (text, error).has_value()) << text;
        EXPECT_FALSE (error.empty()) << text;
        EXPECT_EQ (error.find ('\n'), std::string::npos) << text;
    }
}

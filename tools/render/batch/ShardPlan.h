#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

/** Which of N independent tasks renders which input, worked out by each task
    alone from nothing but the inputs' names and sizes, so that every task that
    sees the same inputs makes the same plan, on any machine, in any order.

    The rule: the inputs, largest first (equal sizes by name, byte by byte),
    each go to the share with the fewest bytes so far (equal shares: the lower
    number). This is longest-processing-time-first: the largest share is at
    most 4/3 of the best possible split, and a single input larger than
    total/N makes its share larger than total/N whatever the rule. Plain C++:
    no files, no framework. */
class ShardPlan final
{
public:
    /** Share K of N, K counted from 1. */
    struct Share
    {
        int index = 1;
        int count = 1;
    };

    struct Input
    {
        std::string name; // as the task names it; unique within a plan
        std::int64_t bytes = 0;
    };

    /** The most shares a plan may have: far beyond any cluster's array, and a
        bound on what a typo can ask for. */
    static constexpr int mostShares = 100000;

    /** "K/N" with whole numbers, 1 <= K <= N <= mostShares. On failure returns
        nothing and sets `error` to a one-line message. */
    static std::optional<Share> parseShare (const std::string& text, std::string& error);

    /** For each input, in the order given, the share (1 to count) that renders it. */
    static std::vector<int> assign (const std::vector<Input>& inputs, int count);

    /** The bytes each share gets under assign(), shares 1 to count in order. */
    static std::vector<std::int64_t> loads (const std::vector<Input>& inputs, int count);

    /** 16 hexadecimal digits standing for the inputs' names and sizes, whatever
        their order: two tasks with the same fingerprint made the same plan. */
    static std::string fingerprint (const std::vector<Input>& inputs);
};

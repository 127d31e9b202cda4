#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

/** Which of N independent tasks renders which input, worked out by each task
    alone from nothing but the inputs' names and sizes, so that every task that
    sees the same inputs makes the same plan, on any machine, in any order.

    The rule: each input weighs its estimated audio (work()), and the inputs,
    heaviest first (equal weights by name, byte by byte), each go to the share
    with the least weight so far (equal shares: the lower number). This is
    longest-processing-time-first: the heaviest share is at most 4/3 of the
    best possible split, and a single input heavier than total/N makes its
    share heavier than total/N whatever the rule. Plain C++: no files, no
    framework. */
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

    /** What an input weighs: its size as uncompressed audio, estimated from
        its name alone so that every task agrees without opening it. A lossy
        file's bytes (.mp3, .m4a, .mp4, .opus, .ogg, .oga, .webm) hold some
        twelve times the audio of PCM's (128 kbit/s against 16-bit 44.1 kHz
        stereo's 1411), FLAC's about twice; any other name counts its bytes. */
    static std::int64_t work (const Input& input);

    /** For each input, in the order given, the share (1 to count) that renders it. */
    static std::vector<int> assign (const std::vector<Input>& inputs, int count);

    /** The work each share gets under assign(), shares 1 to count in order. */
    static std::vector<std::int64_t> loads (const std::vector<Input>& inputs, int count);

    /** 16 hexadecimal digits standing for the inputs' names and sizes, whatever
        their order: two tasks with the same fingerprint made the same plan. */
    static std::string fingerprint (const std::vector<Input>& inputs);
};

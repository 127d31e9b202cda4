#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** The report of a whole sharded run, made from its tasks' reports (each
    written with --shard and --report). Every record is copied as its task
    wrote it, in the order of the whole plan, so the merged report reads as the
    report of one run over all the inputs, with "shards" and "plan_fingerprint"
    in place of a task's "shard".

    Refused, with one line per problem, when a share is missing or given
    twice, when the tasks planned different inputs (one saw a file another did
    not), or when an input of any task's plan is recorded by none of them: a
    merged report never leaves a file out silently. Plain text in, text out. */
namespace ReportMerge
{
struct Report
{
    juce::String name; // as the user named the file, for messages
    juce::String text;
};

struct Outcome
{
    juce::String json;         // the merged report; empty when refused
    juce::StringArray problems; // one line each
};

Outcome merge (const std::vector<Report>& reports);

/** The text of each element of the top-level array `key` of a JSON object, as
    written; empty when there is no such array. */
juce::StringArray arrayElements (const juce::String& json, const juce::String& key);
} // namespace ReportMerge

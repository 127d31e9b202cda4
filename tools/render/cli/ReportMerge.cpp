#include "ReportMerge.h"

#include "RenderReport.h"

#include <map>
#include <set>

namespace
{
/** What one task's report says, once checked. */
struct TaskReport
{
    juce::String name;
    int index = 0, count = 0;
    juce::String fingerprint;
    juce::var plan;                // the array of {input, bytes, shard}
    juce::StringArray recordTexts; // as written, in the report's order
    juce::StringArray recordInputs;
    juce::StringArray recordStatuses;
};

juce::String shareName (const TaskReport& report)
{
    return juce::String (report.index) + "/" + juce::String (report.count);
}

/** Checks one report; returns a line when it is not a sharded task's report. */
juce::String read (const ReportMerge::Report& given, TaskReport& report)
{
    juce::var root;

    if (const auto parsed = juce::JSON::parse (given.text, root); parsed.failed() || ! root.isObject())
        return given.name + " is not JSON: " + parsed.getErrorMessage().upToFirstOccurrenceOf ("\n", false, false);

    if (root["tool"].toString() != "orvanta-render" || ! root["files"].isArray())
        return given.name + " is not a report of orvanta-render";

    if ((int) root["version"] != RenderReport::version)
        return given.name + " is a report of version " + root["version"].toString() + ", not "
               + juce::String (RenderReport::version) + ": merge reports of one version of the renderer";

    const auto shard = root["shard"];

    if (! shard.isObject() || ! shard["plan"].isArray())
        return given.name + " is not the report of one share (written with --shard and --report)";

    report.name = given.name;
    report.index = (int) shard["index"];
    report.count = (int) shard["count"];
    report.fingerprint = shard["plan_fingerprint"].toString();
    report.plan = shard["plan"];

    if (report.count < 1 || report.index < 1 || report.index > report.count)
        return given.name + " names no valid share (" + shard["index"].toString() + "/" + shard["count"].toString() + ")";

    report.recordTexts = ReportMerge::arrayElements (given.text, "files");

    for (const auto& file : *root["files"].getArray())
    {
        report.recordInputs.add (file["input"].toString());
        report.recordStatuses.add (file["status"].toString());
    }

    if (report.recordTexts.size() != report.recordInputs.size())
        return given.name + " is not laid out as the renderer writes its reports";

    return {};
}

/** At most this many lines about single files; the rest summed up in one. */
constexpr int mostFileLines = 20;

void addFileLines (juce::StringArray& problems, const juce::StringArray& lines)
{
    for (int i = 0; i < lines.size() && i < mostFileLines; ++i)
        problems.add (lines[i]);

    if (lines.size() > mostFileLines)
        problems.add ("and " + juce::String (lines.size() - mostFileLines) + " more files like those");
}
} // namespace

namespace ReportMerge
{
juce::StringArray arrayElements (const juce::String& json, const juce::String& key)
{
    juce::StringArray elements;
    const auto text = json.toStdString();
    const auto wanted = "\"" + key.toStdString() + "\"";
    int depth = 0;
    bool inString = false;
    bool inWanted = false;
    size_t start = 0;
    std::string lastString;

    for (size_t i = 0; i < text.size(); ++i)
    {
        const char c = text[i];

        if (inString)
        {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;

            continue;
        }

        if (c == '"')
        {
            // Remember the key a value follows (only ASCII keys are looked for).
            const auto end = text.find ('"', i + 1);
            lastString = end == std::string::npos ? std::string() : text.substr (i, end - i + 1);
            inString = true;
        }
        else if (c == '{' || c == '[')
        {
            if (inWanted && depth == 2)
                start = i;

            if (depth == 1 && c == '[' && lastString == wanted)
                inWanted = true;

            ++depth;
        }
        else if (c == '}' || c == ']')
        {
            --depth;

            if (inWanted && depth == 2)
                elements.add (juce::String::fromUTF8 (text.data() + start, (int) (i + 1 - start)));

            if (inWanted && depth == 1)
                return elements;
        }
    }

    return {};
}

Outcome merge (const std::vector<Report>& given)
{
    Outcome outcome;
    std::vector<TaskReport> reports;

    for (const auto& report : given)
    {
        TaskReport task;

        if (const auto problem = read (report, task); problem.isNotEmpty())
            outcome.problems.add (problem);
        else
            reports.push_back (task);
    }

    if (! outcome.problems.isEmpty() || reports.empty())
        return outcome;

    // Every share once, of one number of shares.
    const int count = reports.front().count;
    std::map<int, const TaskReport*> byShare;

    for (const auto& report : reports)
    {
        if (report.count != count)
        {
            outcome.problems.add (report.name + " is share " + shareName (report) + ", " + reports.front().name
                                  + " share " + shareName (reports.front()) + ": merge the reports of one run");
            return outcome;
        }

        if (const auto [existing, added] = byShare.emplace (report.index, &report); ! added)
            outcome.problems.add ("share " + shareName (report) + " is given twice: " + existing->second->name + " and "
                                  + report.name);
    }

    for (int share = 1; share <= count; ++share)
        if (byShare.count (share) == 0)
            outcome.problems.add ("the report of share " + juce::String (share) + "/" + juce::String (count)
                                  + " is missing: run that task (it renders only what it has not) and merge again");

    // A share missing or twice would make every file of it a problem of its own.
    if (! outcome.problems.isEmpty())
        return outcome;

    // One plan for all, and every input of any plan recorded by some task.
    std::set<juce::String> fingerprints;
    std::set<juce::String> recorded;
    std::map<juce::String, juce::StringArray> renderedBy;

    for (const auto& report : reports)
    {
        fingerprints.insert (report.fingerprint);

        for (int i = 0; i < report.recordInputs.size(); ++i)
        {
            recorded.insert (report.recordInputs[i]);

            if (report.recordStatuses[i] == "rendered")
                renderedBy[report.recordInputs[i]].add (shareName (report));
        }
    }

    if (fingerprints.size() > 1)
    {
        juce::StringArray seen;

        for (const auto& report : reports)
            seen.add (shareName (report) + " " + juce::String (report.plan.size()) + " entries (" + report.fingerprint + ")");

        outcome.problems.add ("the tasks saw different inputs (" + seen.joinIntoString (", ")
                              + "): rerun every task, which renders only what is not there yet, and merge again");
    }

    juce::StringArray uncovered, twice;
    std::set<juce::String> planned;

    for (const auto& report : reports)
    {
        for (const auto& entry : *report.plan.getArray())
        {
            const auto input = entry["input"].toString();

            if (planned.insert (input).second && recorded.count (input) == 0)
                uncovered.add ("no task recorded " + input + " (in the plan of share " + shareName (report) + ")");
        }
    }

    for (const auto& [input, shares] : renderedBy)
        if (shares.size() > 1)
            twice.add (input + " was rendered by shares " + shares.joinIntoString (" and "));

    addFileLines (outcome.problems, uncovered);
    addFileLines (outcome.problems, twice);

    if (! outcome.problems.isEmpty())
        return outcome;

    // The records in the order of the whole plan, each from the task whose
    // share it is; whatever a report holds beyond its plan comes after.
    const auto& first = *byShare.at (1);
    std::set<std::pair<int, int>> copied; // share, record
    juce::StringArray records;

    for (const auto& entry : *first.plan.getArray())
    {
        const auto& owner = *byShare.at (juce::jlimit (1, count, (int) entry["shard"]));

        if (const auto at = owner.recordInputs.indexOf (entry["input"].toString()); at >= 0 && copied.insert ({ owner.index, at }).second)
            records.add (owner.recordTexts[at]);
    }

    for (const auto& [share, report] : byShare)
        for (int i = 0; i < report->recordTexts.size(); ++i)
            if (copied.insert ({ share, i }).second)
                records.add (report->recordTexts[i]);

    juce::String out;
    out << "{\n  \"version\": " << RenderReport::version << ",\n  \"tool\": \"orvanta-render\",\n"
        << "  \"shards\": " << count << ",\n"
        << "  \"plan_fingerprint\": \"" << first.fingerprint << "\",\n"
        << "  \"files\": [";

    for (int i = 0; i < records.size(); ++i)
        out << (i == 0 ? "\n    " : ",\n    ") << records[i];

    out << (records.isEmpty() ? "]\n}\n" : "\n  ]\n}\n");
    outcome.json = out;
    return outcome;
}
} // namespace ReportMerge

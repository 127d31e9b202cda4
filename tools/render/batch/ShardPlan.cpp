/*
 * Plans the shares from the inputs' names and sizes alone. parseShare reads "K/N"; work() weighs
 * an input by its extension and size; assign() hands inputs out heaviest first to the lightest
 * share; loads() sums each share under that assignment; fingerprint() hashes the sorted names and
 * sizes. Every ordering rests on weights and byte-wise name comparison, never on the order inputs
 * arrive in.
 */
#include "ShardPlan.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <numeric>
#include <queue>
#include <utility>

namespace
{
/** Plain digits only, at most seven of them (leading zeros aside). */
std::optional<int> parseWhole (const std::string& text)
{
    if (text.empty() || text.find_first_not_of ("0123456789") != std::string::npos)
        return std::nullopt;

    // Leading zeros are dropped before the length check: "0007" becomes "7", and "000" leaves
    // npos, clamped to the size, so the substring is empty and yields 0.
    const auto digits = text.substr (std::min (text.find_first_not_of ('0'), text.size()));

    if (digits.size() > 7)
        return std::nullopt;

    return digits.empty() ? 0 : std::stoi (digits);
}

/** The extension of a name, in lower case ASCII, dot included; empty for none. */
std::string extensionOf (const std::string& name)
{
    const auto dot = name.find_last_of ('.');

    // A dot followed later by a slash belongs to a folder name, as in "a.b/c", which has no
    // extension.
    if (dot == std::string::npos || name.find ('/', dot) != std::string::npos)
        return {};

    auto extension = name.substr (dot);

    for (auto& c : extension)
        if (c >= 'A' && c <= 'Z')
            c = (char) (c - 'A' + 'a');

    return extension;
}

bool byName (const ShardPlan::Input& a, const ShardPlan::Input& b)
{
    return a.name < b.name; // std::string compares bytes: no locale, no file system
}
} // namespace

std::optional<ShardPlan::Share> ShardPlan::parseShare (const std::string& text, std::string& error)
{
    const auto slash = text.find ('/');
    const auto index = slash == std::string::npos ? std::nullopt : parseWhole (text.substr (0, slash));
    const auto count = slash == std::string::npos ? std::nullopt : parseWhole (text.substr (slash + 1));

    if (! index || ! count)
    {
        error = "--shard takes K/N, whole numbers with 1 <= K <= N, such as 2/4, not \"" + text + "\"";
        return std::nullopt;
    }

    if (*count < 1 || *count > mostShares)
    {
        error = "--shard " + text + ": N must be from 1 to " + std::to_string (mostShares);
        return std::nullopt;
    }

    if (*index < 1 || *index > *count)
    {
        error = "--shard " + text + ": K must be from 1 to N (" + std::to_string (*count) + "), counted from 1";
        return std::nullopt;
    }

    return Share { *index, *count };
}

std::int64_t ShardPlan::work (const Input& input)
{
    const auto extension = extensionOf (input.name);
    const auto bytes = std::max<std::int64_t> (0, input.bytes);

    for (const char* lossy : { ".mp3", ".m4a", ".mp4", ".opus", ".ogg", ".oga", ".webm" })
        if (extension == lossy)
            return bytes * 12;

    return extension == ".flac" ? bytes * 2 : bytes;
}

std::vector<int> ShardPlan::assign (const std::vector<Input>& inputs, int count)
{
    std::vector<std::int64_t> weights;

    for (const auto& input : inputs)
        weights.push_back (work (input));

    std::vector<size_t> order (inputs.size());
    std::iota (order.begin(), order.end(), (size_t) 0);

    std::sort (order.begin(), order.end(),
               [&inputs, &weights] (size_t a, size_t b)
               {
                   if (weights[a] != weights[b])
                       return weights[a] > weights[b];

                   return byName (inputs[a], inputs[b]);
               });

    // The lightest share on top; equal loads give the lower share number.
    using Load = std::pair<std::int64_t, int>;
    // A min-heap of (load, share) pairs: std::greater orders by load, then by share number.
    std::priority_queue<Load, std::vector<Load>, std::greater<Load>> shares;

    // A count below 1 still gives share 1, and every input starts out assigned to it.
    for (int share = 1; share <= std::max (1, count); ++share)
        shares.push ({ 0, share });

    std::vector<int> assigned (inputs.size(), 1);

    // With weights 5, 4, 3, 3 and two shares: 5 goes to share 1, 4 to share 2, the first 3 to
    // share 2 (load 4 is lighter than 5), the last 3 to share 1, ending at loads 8 and 7.
    for (const auto input : order)
    {
        auto lightest = shares.top();
        shares.pop();
        assigned[input] = lightest.second;
        lightest.first += weights[input];
        shares.push (lightest);
    }

    return assigned;
}

std::vector<std::int64_t> ShardPlan::loads (const std::vector<Input>& inputs, int count)
{
    std::vector<std::int64_t> total ((size_t) std::max (1, count), 0);
    const auto assigned = assign (inputs, count);

    // Shares are numbered from 1, so share k's total sits at index k - 1.
    for (size_t i = 0; i < inputs.size(); ++i)
        total[(size_t) assigned[i] - 1] += work (inputs[i]);

    return total;
}

std::string ShardPlan::fingerprint (const std::vector<Input>& inputs)
{
    // Sorting by name first makes the hash independent of the order the inputs were given in.
    auto sorted = inputs;
    std::sort (sorted.begin(), sorted.end(), byName);

    // FNV-1a, 64 bits: the same on every machine, unlike std::hash.
    std::uint64_t hash = 0xcbf29ce484222325ull;

    const auto add = [&hash] (const std::string& bytes)
    {
        for (const auto c : bytes)
        {
            hash ^= (std::uint8_t) c;
            hash *= 0x100000001b3ull;
        }
    };

    for (const auto& input : sorted)
    {
        add (input.name);
        // A NUL byte between name and size and a newline after each entry keep one entry's text
        // from running into the next.
        add (std::string (1, '\0') + std::to_string (input.bytes) + "\n");
    }

    char text[17];
    // Zero-padded to 16 lowercase hex digits; the buffer holds those and the terminator.
    std::snprintf (text, sizeof (text), "%016llx", (unsigned long long) hash);
    return text;
}

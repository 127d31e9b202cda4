#include "EbuCases.h"

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <stdexcept>

namespace ebucases
{
namespace
{
std::vector<std::string> split (const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::stringstream stream (text);

    for (std::string part; std::getline (stream, part, separator);)
        parts.push_back (part);

    return parts;
}

std::string trimmed (const std::string& text)
{
    const auto first = text.find_first_not_of (" \t");
    return first == std::string::npos ? std::string() : text.substr (first, text.find_last_not_of (" \t") - first + 1);
}

// Throws for anything but a whole number ("-inf" is one).
double number (const std::string& text)
{
    const auto t = trimmed (text);

    if (t == "-inf")
        return -std::numeric_limits<double>::infinity();

    std::size_t used = 0;
    const double value = std::stod (t, &used);

    if (used != t.size())
        throw std::invalid_argument (t);

    return value;
}

Quantity quantityNamed (const std::string& name)
{
    for (const auto q : { Quantity::integrated, Quantity::range, Quantity::truePeak, Quantity::maxMomentary,
                          Quantity::maxShortTerm })
        if (name == nameOf (q))
            return q;

    throw std::invalid_argument (name);
}

Case parse (const std::string& line)
{
    const auto fields = split (line, '|');

    if (fields.size() != 7)
        throw std::invalid_argument ("seven fields");

    Case c;
    c.name = trimmed (fields[0]);
    c.numChannels = (int) number (fields[1]);
    c.sampleRate = number (fields[2]);

    const auto tone = trimmed (fields[3]);
    const bool ofRate = tone.rfind ("rate/", 0) == 0;
    c.frequency = ofRate ? 0.0 : number (tone);
    c.rateDivisor = ofRate ? number (tone.substr (5)) : 0.0;
    c.phaseDegrees = number (fields[4]);

    for (const auto& segment : split (fields[5], ','))
    {
        const auto parts = split (segment, '@');

        if (parts.size() != 2)
            throw std::invalid_argument (segment);

        c.segments.push_back ({ number (parts[0]), number (parts[1]) });
    }

    for (const auto& figure : split (fields[6], ';'))
    {
        std::istringstream words (figure);
        std::string name, value, below, above;

        if (! (words >> name >> value >> below >> above))
            throw std::invalid_argument (figure);

        c.expected.push_back ({ quantityNamed (name), number (value), number (below), number (above) });
    }

    return c;
}
} // namespace

std::vector<std::vector<float>> Case::signal() const
{
    const double hz = rateDivisor > 0.0 ? sampleRate / rateDivisor : frequency;
    return testsignals::tone (numChannels, sampleRate, hz, segments, phaseDegrees);
}

std::vector<Case> read (const std::string& path)
{
    std::ifstream file (path);

    if (! file)
        throw std::runtime_error ("cannot read " + path);

    std::vector<Case> cases;
    int lineNumber = 0;

    for (std::string line; std::getline (file, line);)
    {
        ++lineNumber;

        if (trimmed (line).empty() || trimmed (line)[0] == '#')
            continue;

        try
        {
            cases.push_back (parse (line));
        }
        catch (const std::exception& e)
        {
            throw std::runtime_error (path + ":" + std::to_string (lineNumber) + ": cannot read " + e.what());
        }
    }

    return cases;
}

const char* nameOf (Quantity quantity)
{
    switch (quantity)
    {
        case Quantity::integrated: return "integrated";
        case Quantity::range: return "range";
        case Quantity::truePeak: return "truePeak";
        case Quantity::maxMomentary: return "maxMomentary";
        case Quantity::maxShortTerm: return "maxShortTerm";
    }

    return "";
}
} // namespace ebucases

#include "TargetRun.h"

#include "LinearGain.h"

#include <cmath>
#include <limits>
#include <utility>

TargetRun::TargetRun (const Format& formatToUse, double target, double aimCeiling, const SpooledAudio& spool,
                      int maxFrames, WorkThreads* threads)
    : format (formatToUse), targetLufs (target),
      chainLoudness (format.numChannels, format.sampleRate),
      peakReadings (format.numChannels, format.sampleRate, maxFrames),
      forecast (spool, format.numChannels, format.length, format.sampleRate, correctionFor ({ 0.0, aimCeiling }).ceiling,
                threads)
{
    chainLoudness.keepStepEnergies ((size_t) ((std::uint64_t) format.length / GatedLoudness::framesPer100msAt (format.sampleRate)));
}

TargetRun::Correction TargetRun::correctionFor (const LoudnessTargetSearch::Setting& setting) const noexcept
{
    const double step = format.bitsPerSample == 0 ? 0.0 : std::ldexp (1.0, 1 - format.bitsPerSample);
    return { (float) LinearGain::fromDecibels (setting.gainDb),
             (float) (LinearGain::fromDecibels (setting.limitDbtp) - 3.5 * step), format.dither };
}

void TargetRun::readPeaks (const float* const* channels, int numFrames, float* readings) noexcept
{
    peakReadings.read (channels, numFrames, readings);
}

void TargetRun::spooled (const float* const* channels, int numFrames)
{
    const auto before = framesSpooled;
    framesSpooled += numFrames;
    forecast.spooled (framesSpooled);

    // The first quarter's loudness starts the forecast early: split where it
    // ends, wherever the chunks end.
    const auto quarter = format.length / 4;
    const auto measure = [&] (int from, int count)
    {
        const float* part[2] = { channels[0] + from, channels[format.numChannels - 1] + from };
        chainLoudness.addChannels (part, (size_t) count);
    };

    if (before <= quarter && quarter < framesSpooled)
    {
        const auto first = (int) (quarter - before);
        measure (0, first);

        if (const auto lufs = chainLoudness.getIntegratedLufs(); std::isfinite (lufs))
            forecast.takeEarlyGain (targetLufs - lufs);

        measure (first, numFrames - first);
    }
    else
    {
        measure (0, numFrames);
    }
}

void TargetRun::finishSpooling()
{
    tailReadings = peakReadings.readTail();
    forecast.finish (tailReadings);
}

std::optional<TargetRun::Chosen> TargetRun::search (double searchLufs, double searchCeilingDbtp, Writings& writings)
{
    const auto measured = chainLoudness.getIntegratedLufs();

    // The first writing aims with what the limiter will take allowed for (see
    // TargetForecast).
    const auto aim = forecast.aim (searchLufs, searchLufs - measured, chainLoudness.getStepEnergies());
    auto search = LoudnessTargetSearch::startingAt (searchLufs, searchCeilingDbtp, aim.gainDb);
    std::vector<std::pair<LoudnessTargetSearch::Setting, double>> madeWith; // each writing's, and its lowest limiter gain

    // Each writing is measured as written, exactly as the file holds it, and
    // written again where it missed (see LoudnessTargetSearch).
    for (int attempt = 0;; ++attempt)
    {
        const auto& setting = search.next();
        GatedLoudness outputLoudness (format.numChannels, format.sampleRate);
        double lowestLimiterGain = 1.0;

        if (! writings.write (attempt, correctionFor (setting), outputLoudness, lowestLimiterGain))
            return std::nullopt;

        madeWith.emplace_back (setting, lowestLimiterGain);

        // The limiter holds the peaks: the renderer's tests check them with
        // libebur128's true-peak meter, too slow to run per writing.
        if (! search.recordHeldByLimiter (outputLoudness.getIntegratedLufs(),
                                          attempt == 0 ? aim.slope : std::numeric_limits<double>::quiet_NaN()))
            break;
    }

    const auto& chosen = madeWith[(size_t) search.getChosen()];
    return Chosen { search.getChosen(), chosen.first.gainDb, chosen.first.limitDbtp, chosen.second, search.getChosenLufs() };
}

/*
 * Works out the first writing's gain from two forecasts of the loudness under the limiter, taken a
 * step apart, and the line through them. The spooling side calls spooled() as frames arrive and
 * finish() at the end. takeEarlyGain() may start two threads that follow the growing spool through
 * waitUntil(), blocking on the condition variable. aim() joins those threads, makes any ratios
 * still missing itself, and aims from the early pair. Only when no aim comes from that pair, or it
 * lands outside the pair's reach, is a second pair made at the plain gain.
 */
#include "TargetForecast.h"

#include "GatedLoudness.h"
#include "LimitedEnergy.h"
#include "LinearGain.h"
#include "LoudnessForecast.h"
#include "LoudnessTargetSearch.h"

#include <cmath>
#include <functional>

namespace
{
float linearGain (double gainDb)
{
    return (float) LinearGain::fromDecibels (gainDb);
}
} // namespace

TargetForecast::TargetForecast (const SpooledAudio& spooled, int channels, std::int64_t frames, double rate,
                                float limiterCeiling, WorkThreads* workThreads)
    : spool (spooled), numChannels (channels), length (frames), sampleRate (rate), ceiling (limiterCeiling),
      threads (workThreads)
{
}

TargetForecast::~TargetForecast()
{
    {
        const std::scoped_lock lock (mutex);
        // Set under the lock so that every waiter wakes with waitUntil() returning false, letting
        // early threads end before they are joined below.
        spoolState = Spool::abandoned;
    }

    changed.notify_all();

    for (auto& thread : earlyThreads)
        if (thread.joinable())
            thread.join();
}

void TargetForecast::spooled (std::int64_t frames)
{
    {
        const std::scoped_lock lock (mutex);
        framesSpooled = frames;
    }

    changed.notify_all();
}

void TargetForecast::finish (const std::vector<float>& tail)
{
    {
        const std::scoped_lock lock (mutex);
        tailReadings = tail;
        // All frames count as spooled only together with the tail, so waiters for the last frames
        // never read before the tail is set.
        framesSpooled = length;
        spoolState = Spool::complete;
    }

    changed.notify_all();
}

bool TargetForecast::waitUntil (std::int64_t frames)
{
    std::unique_lock lock (mutex);
    // The last frames only once the spool is complete: the tail comes with them.
    const auto ready = [&] { return spoolState == Spool::complete || (frames < length && framesSpooled >= frames); };
    changed.wait (lock, [&] { return spoolState == Spool::abandoned || ready(); });
    return spoolState != Spool::abandoned;
}

void TargetForecast::takeEarlyGain (double gainDb)
{
    // Kept even without threads, so aim() still tries this pair first and makes it there.
    earlyGainDb = gainDb;

    if (threads == nullptr)
        return;

    // The tail is read only after waitUntil (length), once finish() has set
    // it. Out of memory, aim() makes the forecast itself.
    for (int which = 0; which < 2; ++which)
    {
        // Each thread writes only its own slot: slot 0 at gainDb, slot 1 at gainDb + stepDb. aim()
        // reads a slot only after joining its thread.
        earlyThreads[which] = threads->start (
            [this, which, gainDb]
            {
                earlyRatios[which] = ratiosAt (gainDb + which * stepDb,
                                               [this] (std::int64_t frames) { return waitUntil (frames); });
            },
            true);
    }
}

TargetForecast::Ratios TargetForecast::ratiosAt (double gainDb, const std::function<bool (std::int64_t)>& waitUntilSpooled)
{
    return LimitedEnergy::stepRatios (spool, numChannels, length, sampleRate, tailReadings, linearGain (gainDb), ceiling,
                                      GatedLoudness::framesPer100msAt (sampleRate), waitUntilSpooled);
}

void TargetForecast::forecastPair (double gainDb, Ratios (&ratios)[2])
{
    const auto forecast = [&] (int which) { ratios[which] = ratiosAt (gainDb + which * stepDb); };

    // When the second forecast cannot go to another thread (no threads, or start gave a
    // non-joinable thread), both are made here in turn.
    if (auto second = threads != nullptr ? threads->start ([&] { forecast (1); }, false) : std::thread(); second.joinable())
    {
        forecast (0);
        second.join();
    }
    else
    {
        forecast (0);
        forecast (1);
    }
}

TargetForecast::Aim TargetForecast::aim (double targetLufs, double plainGainDb, const std::vector<double>& steps)
{
    const auto framesPerStep = GatedLoudness::framesPer100msAt (sampleRate);

    // The gain on the line through the pair's forecasts that meets the target.
    const auto aimFrom = [&] (double baseDb, const Ratios (&ratios)[2], Aim& result)
    {
        if (ratios[0].empty() || ratios[1].empty())
            return false;

        const double below = LoudnessForecast::integratedLufs (steps, framesPerStep, linearGain (baseDb), ratios[0]);
        const double above = LoudnessForecast::integratedLufs (steps, framesPerStep, linearGain (baseDb + stepDb), ratios[1]);
        // If the forecasts give -15.0 LUFS at baseDb and -14.2 LUFS a step higher, the slope is
        // 0.8 LU per dB.
        const double slope = (above - below) / stepDb;

        if (! std::isfinite (below) || ! std::isfinite (slope))
            return false;

        result = { baseDb + LoudnessTargetSearch::correctionFor (targetLufs - below, slope), slope };
        return true;
    };

    // The fallback: the plain gain with an unknown slope.
    Aim result { plainGainDb, std::numeric_limits<double>::quiet_NaN() };

    if (std::isfinite (earlyGainDb))
    {
        // Whatever a thread did not make (there were none, or the system could
        // not start one, or it ran out of memory) is made now: the same numbers.
        for (int which = 0; which < 2; ++which)
        {
            if (earlyThreads[which].joinable())
                earlyThreads[which].join();

            if (earlyRatios[which].empty())
                earlyRatios[which] = ratiosAt (earlyGainDb + which * stepDb);
        }

        // With an early gain of 3 dB, only aims from 2.5 to 4.5 dB are taken. Outside that range
        // the line is trusted too little.
        if (aimFrom (earlyGainDb, earlyRatios, result) && result.gainDb >= earlyGainDb - reachDb
            && result.gainDb <= earlyGainDb + stepDb + reachDb)
            return result;
    }

    Ratios ratios[2];
    // The second pair, at the gain the whole file's loudness asks for.
    forecastPair (plainGainDb, ratios);

    if (! aimFrom (plainGainDb, ratios, result))
        result = { plainGainDb, std::numeric_limits<double>::quiet_NaN() };

    return result;
}

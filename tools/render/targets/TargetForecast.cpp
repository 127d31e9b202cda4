#include "TargetForecast.h"

#include "IntegratedLoudness.h"
#include "LimitedEnergy.h"
#include "LoudnessForecast.h"
#include "LoudnessTargetSearch.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <functional>
#include <new>
#include <system_error>

#if defined(__linux__)
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace
{
float linearGain (double gainDb)
{
    return (float) juce::Decibels::decibelsToGain (gainDb, -1000.0);
}

/** A thread running `work`, or none (and `work` not run) when the system
    cannot make one. */
std::thread startThread (std::function<void()> work)
{
    try
    {
        return std::thread (std::move (work));
    }
    catch (const std::system_error&)
    {
        return {};
    }
}

/** The calling thread yields to every thread of ordinary priority: a
    forecast made while the chain runs takes only what the chain leaves. */
void yieldToTheChain()
{
#if defined(__linux__)
    setpriority (PRIO_PROCESS, (id_t) syscall (SYS_gettid), 19);
#endif
}
} // namespace

TargetForecast::TargetForecast (const juce::File& spool, int channels, juce::int64 frames, double rate, float limiterCeiling,
                                bool threads)
    : spoolFile (spool), numChannels (channels), length (frames), sampleRate (rate), ceiling (limiterCeiling),
      withThreads (threads)
{
}

TargetForecast::~TargetForecast()
{
    {
        const std::scoped_lock lock (mutex);
        spoolState = Spool::abandoned;
    }

    changed.notify_all();

    for (auto& thread : earlyThreads)
        if (thread.joinable())
            thread.join();
}

void TargetForecast::spooled (juce::int64 frames)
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
        framesSpooled = length;
        spoolState = Spool::complete;
    }

    changed.notify_all();
}

bool TargetForecast::waitUntil (juce::int64 frames)
{
    std::unique_lock lock (mutex);
    // The last frames only once the spool is complete: the tail comes with them.
    const auto ready = [&] { return spoolState == Spool::complete || (frames < length && framesSpooled >= frames); };
    changed.wait (lock, [&] { return spoolState == Spool::abandoned || ready(); });
    return spoolState != Spool::abandoned;
}

void TargetForecast::takeEarlyGain (double gainDb)
{
    earlyGainDb = gainDb;

    if (! withThreads)
        return;

    for (int which = 0; which < 2; ++which)
    {
        earlyThreads[which] = startThread (
            [this, which, gainDb]
            {
                yieldToTheChain();

                // The tail is read only after waitUntil (length), once finish()
                // has set it. Out of memory, aim() makes the forecast itself.
                try
                {
                    earlyRatios[which] = ratiosAt (gainDb + which * stepDb,
                                                   [this] (juce::int64 frames) { return waitUntil (frames); });
                }
                catch (const std::bad_alloc&)
                {
                    earlyRatios[which].clear();
                }
            });
    }
}

TargetForecast::Ratios TargetForecast::ratiosAt (double gainDb, const std::function<bool (juce::int64)>& waitUntilSpooled)
{
    return LimitedEnergy::stepRatios (spoolFile, numChannels, length, sampleRate, tailReadings, linearGain (gainDb),
                                      ceiling, IntegratedLoudness::framesPer100msAt (sampleRate), waitUntilSpooled);
}

void TargetForecast::forecastPair (double gainDb, Ratios (&ratios)[2])
{
    const auto forecast = [&] (int which) { ratios[which] = ratiosAt (gainDb + which * stepDb); };

    if (auto second = withThreads ? startThread ([&] { forecast (1); }) : std::thread(); second.joinable())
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
    const auto framesPerStep = IntegratedLoudness::framesPer100msAt (sampleRate);

    // The gain on the line through the pair's forecasts that meets the target.
    const auto aimFrom = [&] (double baseDb, const Ratios (&ratios)[2], Aim& result)
    {
        if (ratios[0].empty() || ratios[1].empty())
            return false;

        const double below = LoudnessForecast::integratedLufs (steps, framesPerStep, linearGain (baseDb), ratios[0]);
        const double above = LoudnessForecast::integratedLufs (steps, framesPerStep, linearGain (baseDb + stepDb), ratios[1]);
        const double slope = (above - below) / stepDb;

        if (! std::isfinite (below) || ! std::isfinite (slope))
            return false;

        result = { baseDb + LoudnessTargetSearch::correctionFor (targetLufs - below, slope), slope };
        return true;
    };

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

        if (aimFrom (earlyGainDb, earlyRatios, result) && result.gainDb >= earlyGainDb - reachDb
            && result.gainDb <= earlyGainDb + stepDb + reachDb)
            return result;
    }

    Ratios ratios[2];
    forecastPair (plainGainDb, ratios);

    if (! aimFrom (plainGainDb, ratios, result))
        result = { plainGainDb, std::numeric_limits<double>::quiet_NaN() };

    return result;
}

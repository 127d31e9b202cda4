#pragma once

#include "SpooledAudio.h"
#include "WorkThreads.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

/** Where a loudness target's first writing aims: the gain that brings the
    chain's output to the target with what the limiter will take allowed for,
    from two forecasts (LoudnessForecast) of the loudness under the limiter, a
    decibel apart, and the line through them.

    The pair is taken at the gain the first quarter of the file asks for, which
    is known while the rest is still being spooled: with threads, the two
    forecasts are made then, following the spool as it is written, on threads
    that take only what the chain's threads leave of the machine; without, once
    the spool is complete. Only where the aim falls outside the pair's reach is
    a second pair made, at the gain the whole file asks for. The numbers are the
    same either way, so the file written does not depend on the threads. */
class TargetForecast final
{
public:
    static constexpr double stepDb = 1.0;
    /** How far beyond the pair an aim is still taken from it. */
    static constexpr double reachDb = 0.5;

    /** `ceiling`: the limiter's, linear, as the first writing will have it.
        `threads` null for none. Both must outlive the forecast. */
    TargetForecast (const SpooledAudio& spool, int numChannels, std::int64_t length, double sampleRate, float ceiling,
                    WorkThreads* threads);

    /** Stops any forecast under way and waits for it. */
    ~TargetForecast();

    TargetForecast (const TargetForecast&) = delete;
    TargetForecast& operator= (const TargetForecast&) = delete;

    /** While the spool is written: the frames it holds now. */
    void spooled (std::int64_t frames);

    /** The gain the first quarter asks for, a finite number: with threads, the
        pair's forecasts start. */
    void takeEarlyGain (double gainDb);

    /** The spool is complete, with `tail` the limiter's readings after its
        end. */
    void finish (const std::vector<float>& tail);

    struct Aim
    {
        double gainDb;
        double slope; // LU of loudness a dB more gain gives there; NaN when not known
    };

    /** After finish(): the first writing's gain for targetLufs, given the
        chain's K-weighted energy per 100 ms step; `plainGainDb` (what the whole
        file's loudness asks for) with a NaN slope when no forecast can be made. */
    Aim aim (double targetLufs, double plainGainDb, const std::vector<double>& weightedStepEnergies);

private:
    using Ratios = std::vector<double>;

    /** The limiter's share of each step's energy at a gain; `waitUntilSpooled`
        while the spool is still being written. */
    Ratios ratiosAt (double gainDb, const std::function<bool (std::int64_t)>& waitUntilSpooled = {});
    void forecastPair (double gainDb, Ratios (&ratios)[2]);
    bool waitUntil (std::int64_t frames);

    const SpooledAudio& spool;
    const int numChannels;
    const std::int64_t length;
    const double sampleRate;
    const float ceiling;
    WorkThreads* const threads;

    std::mutex mutex;
    std::condition_variable changed;
    enum class Spool { writing, complete, abandoned } spoolState = Spool::writing;
    std::int64_t framesSpooled = 0;
    std::vector<float> tailReadings;

    double earlyGainDb = std::numeric_limits<double>::quiet_NaN();
    Ratios earlyRatios[2];
    std::thread earlyThreads[2];
};

#pragma once

#include "HighPassFilter.h"
#include "ModeSettings.h"
#include "VoiceChain.h"
#include "quorvel/StereoSample.h"

#include <cmath>

namespace orvanta
{
/** Host sample rates the chain takes; any other rate (0, NaN, absurd values)
    leaves the coefficients at the last usable one. */
inline bool isUsableSampleRate (double rate) noexcept
{
    return rate > 999.0 && rate < 10000000001.0;
}

/** The voice chain over sample pairs: its records, its settings for a mode and a
    processing rate, and one pair's trip through it. Plain C++, so the plug-in and
    the WebAssembly build run the same code.

    recalculate() writes settings and coefficients only: gains, histories and
    filter states carry on from pair to pair, whatever the mode was before. */
class Chain final
{
public:
    /** Choice index 0: the chain is skipped and every pair passes unchanged. */
    static constexpr int bypassModeIndex = 0;

    /** Index 1 "Gentle", 2 "Medium", 3 "Powerful"; 4 to 9 run the neutral set. */
    void recalculate (double processingRate, int newModeIndex) noexcept;

    /** One pair through the chain with the settings of the last recalculate().
        Inline: the frame's pair-by-pair loop runs it for every pair. */
    inline quorvel::StereoSample process (quorvel::StereoSample in) noexcept;

    /** `numPairs` pairs in place, all with the settings of the last recalculate():
        bit for bit what process() gives pair after pair. With `right` null (mono)
        the left sample serves as both sides and only the left result is written.

        Runs the pairs in stretches, stage by stage, with the chain's state in
        locals: the four C library calls of a pair, most of its cost, then follow
        one another with nothing held around them, and the stages with a
        pair-to-pair dependency run without them. */
    void processSpan (float* left, float* right, int numPairs) noexcept;

    int getModeIndex() const noexcept { return modeIndex; }
    const GainRider& getExpander() const noexcept { return expander; }
    const GainRider& getLeveler() const noexcept { return leveler; }
    const StereoBiquad& getHighPeak() const noexcept { return withHistory (highPeak, 0); }
    const StereoBiquad& getLowPeak() const noexcept { return withHistory (lowPeak, 2); }
    const HighPassCoefficients& getHighPassCoefficients() const noexcept { return highPassCoefficients; }

private:
    static constexpr GainRider initialGainRider { 1.0f, 1.0f, 0.5f, 0.5f, 1.0f, 0.75f, 0.5f, 1.0f };

    /** The peaking filters' histories, lanes (high left, high right, low left,
        low right). A filter's input is always its newest x1, so it is not kept. */
    struct PeakHistory
    {
        FloatLanes x1, x2, y1, y2;
    };

    /** What a pair leaves for the atan: the high peak's boost in lanes 0 and 1,
        the low peak's output in lanes 0 and 1 (and again in 2 and 3). */
    struct BeforeAtan
    {
        FloatLanes boost, lowPeak;
    };

    /** One pair from the input to the peaking filters' outputs, on the state
        given (the members, or their copies while a span runs). */
    static inline BeforeAtan runToPeaks (quorvel::StereoSample in,
                                         BasicHighPassFilter<FloatLanes>& highPass,
                                         const GainRiderLanes& expanderSettings,
                                         FloatLanes& expanderGain,
                                         const BiquadGains<FloatLanes>& peakGains,
                                         PeakHistory& peakHistory) noexcept;

    /** Pairs per stretch of processSpan(). */
    static constexpr int spanStretch = 64;

    /** `record` with its history copied in from `firstLane` and the next lane. */
    const StereoBiquad& withHistory (StereoBiquad& record, int firstLane) const noexcept;

    // Medium until the first recalculation, as the Mode parameter's default.
    int modeIndex = 2;
    // The peaking filters' coefficients; their histories are written in only when
    // a record is read, so the per-sample path loads and stores whole lanes.
    mutable StereoBiquad highPeak {};
    mutable StereoBiquad lowPeak {};
    PeakHistory peakHistory {};
    GainRider leveler = initialGainRider;
    GainRider expander = initialGainRider;
    // Both channels, lanes (left, right, left, right).
    BasicHighPassFilter<FloatLanes> highPass;

    // Written by recalculate() beside the records, so the per-sample path does no
    // division by a0 nor spreading of settings across lanes, and tests can see what
    // the high-pass filter was given. The peaking filters run side by side, lanes
    // as in PeakHistory.
    BiquadGains<FloatLanes> peakGains {};
    GainRiderLanes levelerSettings = inEveryLane (initialGainRider);
    GainRiderLanes expanderSettings = inEveryLane (initialGainRider);
    HighPassCoefficients highPassCoefficients {};
};

inline Chain::BeforeAtan Chain::runToPeaks (quorvel::StereoSample in,
                                             BasicHighPassFilter<FloatLanes>& highPass,
                                             const GainRiderLanes& expanderSettings,
                                             FloatLanes& expanderGain,
                                             const BiquadGains<FloatLanes>& peakGains,
                                             PeakHistory& h) noexcept
{
    // Both channels at once, lanes (left, right, left, right); see FloatLanes.h.
    const FloatLanes x = stereoLanes (in.left, in.right);

    // A NaN sample would stay in the high-pass state for good and silence the
    // chain until the plug-in is reloaded: the chain treats it as silence.
    const FloatLanes input = choose (x == x, [x] { return x; }, [] { return FloatLanes {}; });

    const FloatLanes y = highPass.processSample (input);
    const FloatLanes z = expand (expanderSettings, y, expanderGain);

    // Sum times 1.5, difference times 0.75: narrower and louder.
    const FloatLanes zL = leftInEveryLane (z);
    const FloatLanes zR = rightInEveryLane (z);
    const FloatLanes sum = zL + zR;
    const FloatLanes difference = zL - zR;
    const FloatLanes u = 0.75f * interleave (sum + 0.5f * difference, sum - 0.5f * difference);

    // Both peaking filters on both channels.
    const FloatLanes peaks = runBiquad (peakGains, u, h.x1, h.x2, h.y1, h.y2);
    return { highPeakBoost (u, peaks), upperPair (peaks) };
}

inline quorvel::StereoSample Chain::process (quorvel::StereoSample in) noexcept
{
    if (modeIndex == bypassModeIndex)
        return in;

    FloatLanes expanderGain = loadStereo (&expander.gainLeft);
    const BeforeAtan b = runToPeaks (in, highPass, expanderSettings, expanderGain, peakGains, peakHistory);
    storeStereo (&expander.gainLeft, expanderGain);

    const FloatLanes p = addBentBoost (b.lowPeak, atanOfChannels (b.boost));

    FloatLanes levelerGain = loadStereo (&leveler.gainLeft);
    const FloatLanes q = level (levelerSettings, p, levelerGain);
    storeStereo (&leveler.gainLeft, levelerGain);

    const FloatLanes out = saturate (q);
    return { out[0], out[1] };
}
} // namespace orvanta

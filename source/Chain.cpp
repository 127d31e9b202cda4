/*
 * Sets up and runs the voice chain for a mode. recalculate() writes the mode's settings into the
 * gain riders and the filter coefficients, then spreads them across lanes; process() and
 * processSpan() read only those lane copies. processSpan() takes the pairs in stretches of
 * spanStretch, running each stage over the whole stretch before the next. withHistory() fills a
 * peaking filter's record with its history so the getters can read it.
 */
#include "Chain.h"

#include <algorithm>
#include <cmath>

namespace orvanta
{
namespace
{
/** The peaking equaliser in its bandwidth form, with alpha limited to 1.5. */
void writePeakCoefficients (StereoBiquad& filter, const PeakSettings& settings, float rate) noexcept
{
    const float w = settings.omega / rate;
    const float s = std::sin (w);
    const float c = std::cos (w);

    // Alpha grows with the bandwidth; this is where the limit to 1.5 is applied.
    float alpha = std::sinh (settings.bandwidth * w / s) * s;

    if (alpha > 1.5f)
        alpha = 1.5f;

    // The b terms multiply alpha by the gain and the a terms divide by it, so at a gain of 1 they
    // match and the filter passes its input unchanged.
    filter.b0 = 1.0f + alpha * settings.gain;
    filter.b1 = -2.0f * c;
    filter.b2 = 1.0f - alpha * settings.gain;
    filter.a0 = 1.0f + alpha / settings.gain;
    filter.a1 = -2.0f * c;
    filter.a2 = 1.0f - alpha / settings.gain;
}

void writeLevelSettings (GainRider& rider, const LevelSettings& settings, bool withRelease) noexcept
{
    rider.threshold = settings.threshold;
    rider.rate = settings.rate;

    // The expander is written without release, so it keeps the release it already had:
    // initialGainRider's or one written earlier.
    if (withRelease)
        rider.release = settings.release;

    rider.weight = settings.weight;
    rider.offset = settings.offset;
    rider.makeup = settings.makeup;
}
} // namespace

void Chain::recalculate (double processingRate, int newModeIndex) noexcept
{
    const auto processingRateFloat = (float) processingRate;

    modeIndex = newModeIndex;
    const auto& settings = settingsForModeIndex (modeIndex);

    writeLevelSettings (leveler, settings.leveler, true);
    writeLevelSettings (expander, settings.expander, false);
    // The lane copies must be taken after the writes above, because the per-sample path reads only
    // these copies, never the records.
    levelerSettings = inEveryLane (leveler);
    expanderSettings = inEveryLane (expander);

    writePeakCoefficients (highPeak, settings.highPeak, processingRateFloat);
    writePeakCoefficients (lowPeak, settings.lowPeak, processingRateFloat);
    // Built from the coefficients just written: high peak in lanes 0 and 1, low peak in 2 and 3,
    // as in PeakHistory.
    peakGains = sideBySide (normalise (highPeak), normalise (lowPeak));

    highPassCoefficients = makeHighPassCoefficients (processingRate, settings.highPass.frequency, (double) settings.highPass.q);
    highPass.setCoefficients (highPassCoefficients);
}

void Chain::processSpan (float* left, float* right, int numPairs) noexcept
{
    // Bypass leaves both the samples and every piece of state untouched.
    if (modeIndex == bypassModeIndex)
        return;

    // The state in locals for the span, written back at its end: nothing the
    // span writes through `left` or `right` can then touch it.
    auto filter = highPass;
    auto history = peakHistory;
    FloatLanes expanderGain = loadStereo (&expander.gainLeft);
    FloatLanes levelerGain = loadStereo (&leveler.gainLeft);
    const auto expanderLanes = expanderSettings;
    const auto levelerLanes = levelerSettings;
    const auto peakLanes = peakGains;

    // Two floats a pair, left beside right: the atan's arguments, then its
    // results, then the sine's arguments; and the low peak's outputs.
    float angles[2 * spanStretch];
    float lowPeaks[2 * spanStretch];

    for (int start = 0; start < numPairs; start += spanStretch)
    {
        // The last stretch may be short: 150 pairs run as 64, 64 and 22.
        const int n = std::min (spanStretch, numPairs - start);
        float* const l = left + start;
        float* const r = right != nullptr ? right + start : nullptr;

        for (int i = 0; i < n; ++i)
        {
            const quorvel::StereoSample in { l[i], r != nullptr ? r[i] : l[i] };
            const BeforeAtan b = runToPeaks (in, filter, expanderLanes, expanderGain, peakLanes, history);
            storeStereo (angles + 2 * i, b.boost);
            storeStereo (lowPeaks + 2 * i, b.lowPeak);
        }

        // Both channels of every pair, 2 * n floats, replaced in place by their atan.
        for (int i = 0; i < 2 * n; ++i)
            angles[i] = atanOfChannels (angles[i]);

        for (int i = 0; i < n; ++i)
        {
            const FloatLanes p = addBentBoost (loadStereo (lowPeaks + 2 * i), loadStereo (angles + 2 * i));
            const FloatLanes q = level (levelerLanes, p, levelerGain);
            // The angles buffer now holds the sine's arguments, replacing the atan results it held
            // before.
            storeStereo (angles + 2 * i, saturatorInput (q));
        }

        for (int i = 0; i < n; ++i)
        {
            l[i] = sineShape (angles[2 * i]);

            if (r != nullptr)
                r[i] = sineShape (angles[2 * i + 1]);
        }
    }

    // The locals are written back only after all stretches have run.
    highPass = filter;
    peakHistory = history;
    storeStereo (&expander.gainLeft, expanderGain);
    storeStereo (&leveler.gainLeft, levelerGain);
}

const StereoBiquad& Chain::withHistory (StereoBiquad& record, int firstLane) const noexcept
{
    const auto& h = peakHistory;
    const int l = firstLane, r = firstLane + 1;

    // A filter's input is its newest x1, so both fields are set from the same lane.
    record.leftIn = h.x1[l];
    record.rightIn = h.x1[r];
    record.leftX1 = h.x1[l];
    record.rightX1 = h.x1[r];
    record.leftX2 = h.x2[l];
    record.rightX2 = h.x2[r];
    record.leftY1 = h.y1[l];
    record.rightY1 = h.y1[r];
    record.leftY2 = h.y2[l];
    record.rightY2 = h.y2[r];
    return record;
}
} // namespace orvanta

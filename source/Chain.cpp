#include "Chain.h"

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

    float alpha = std::sinh (settings.bandwidth * w / s) * s;

    if (alpha > 1.5f)
        alpha = 1.5f;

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
    levelerSettings = inEveryLane (leveler);
    expanderSettings = inEveryLane (expander);

    writePeakCoefficients (highPeak, settings.highPeak, processingRateFloat);
    writePeakCoefficients (lowPeak, settings.lowPeak, processingRateFloat);
    peakGains = sideBySide (normalise (highPeak), normalise (lowPeak));

    highPassCoefficients = makeHighPassCoefficients (processingRate, settings.highPass.frequency, (double) settings.highPass.q);
    highPass.setCoefficients (highPassCoefficients);
}

const StereoBiquad& Chain::withHistory (StereoBiquad& record, int firstLane) const noexcept
{
    const auto& h = peakHistory;
    const int l = firstLane, r = firstLane + 1;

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

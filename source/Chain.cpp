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

    writePeakCoefficients (highPeak, settings.highPeak, processingRateFloat);
    writePeakCoefficients (lowPeak, settings.lowPeak, processingRateFloat);
    highPeakGains = normalise (highPeak);
    lowPeakGains = normalise (lowPeak);

    highPassCoefficients = makeHighPassCoefficients (processingRate, settings.highPass.frequency, (double) settings.highPass.q);
    highPassLeft.setCoefficients (highPassCoefficients);
    highPassRight.setCoefficients (highPassCoefficients);
}
} // namespace orvanta

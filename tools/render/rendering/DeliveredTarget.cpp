// DeliveredTarget: a lossy output brought to its target as delivered: trial encode, measured writings, encodings checked decoded.
#include "DeliveredTarget.h"

#include "LoudnessTable.h"
#include "LoudnessTargetSearch.h"

#include <algorithm>

namespace
{
// A lossy file this long or longer has its encoder tried on its opening
// stretch first.
constexpr double probedLengthSeconds = 180.0;
} // namespace

double DeliveredTarget::encoderPeakAllowanceDb (CompressedEncoder::Codec codec)
{
    // MP3 stays within half a dB of what goes in; AAC and Opus put back most
    // of a dB somewhere in twenty minutes of speech, more than the opening
    // stretch they are tried on shows.
    return codec == CompressedEncoder::Codec::mp3 ? 0.5 : 1.0;
}

DeliveredTarget::DeliveredTarget (const OutputWriting& writingToUse, SpooledTarget& spoolToWrite, double targetLufsToReach,
                                  double aimCeiling, juce::TemporaryFile* files, const ProgressCount::Callback& progressToTell)
    : writing (writingToUse), spool (spoolToWrite), targetLufs (targetLufsToReach),
      ceilingDbtp (writingToUse.options.target->ceilingDbtp), aimCeilingDbtp (aimCeiling), temporaries (files),
      progress (progressToTell), delivery (targetLufsToReach, ceilingDbtp)
{
}

juce::String DeliveredTarget::render (double chainLufs, FileRenderer::Result& result, RenderedFile& file, double& reachedLufs)
{
    // A long file's encoder is first tried on its opening stretch, at the
    // gain the forecast gives: the loudness it takes with the highs it cuts
    // and the peaks it adds there are allowed for from the start, so that the
    // file is most often encoded once.
    double encoderOffsetLu = 0.0;
    double searchCeilingDbtp = aimCeilingDbtp;

    if ((double) writing.input.getLengthInSamples() >= probedLengthSeconds * writing.sampleRate)
        if (const auto failed = tryEncoder (chainLufs, encoderOffsetLu, searchCeilingDbtp); failed.isNotEmpty())
            return failed;

    // The search only measures what would go into the encoder; the file is
    // encoded once the gain is found.
    juce::String error;
    const auto chosen = spool.search (targetLufs - encoderOffsetLu, searchCeilingDbtp, nullptr,
                                      ProgressCount::part (progress, 0.5, 0.6), error);

    if (! chosen)
        return error;

    if (const auto failed = encode (*chosen, searchCeilingDbtp); failed.isNotEmpty())
        return failed;

    return keepChosen (result, file, reachedLufs);
}

juce::String DeliveredTarget::tryEncoder (double chainLufs, double& encoderOffsetLu, double& searchCeilingDbtp)
{
    const auto encodedFrames = writing.output.encodedLength (writing.input);
    const auto encodedRate = (double) writing.output.encodedSampleRate;
    const auto first = spool.getForecast().aim (targetLufs, targetLufs - chainLufs, spool.getChainLoudness().getStepEnergies());
    EarlyCheck probe { targetLufs, ceilingDbtp, targetLufs, std::max ((juce::int64) (60.0 * encodedRate), encodedFrames / 20) };
    probe.stopAtCheckpoint = true;
    DeliveredLoudness::Result unused;

    if (const auto failed = spool.write (temporaries[0].getFile(), spool.correctionFor ({ first.gainDb, aimCeilingDbtp }), {},
                                         { nullptr, &unused, &probe });
        failed.isNotEmpty())
        return failed;

    if (probe.measured)
    {
        encoderOffsetLu = probe.offsetLu;

        if (const auto over = probe.truePeakDbtp - ceilingDbtp; over > 0.0)
            searchCeilingDbtp -= DeliveredTargetSearch::overshootFactor * over + DeliveredTargetSearch::peakMarginDb;
    }

    return {};
}

juce::String DeliveredTarget::encode (const TargetRun::Chosen& measured, double searchCeilingDbtp)
{
    Setting setting { measured.gainDb, searchCeilingDbtp };

    // A long file's first encoding is checked after its first fifth (a
    // minute at least) and given up there if the encoder's change of
    // loudness or peaks so far shows it would miss.
    const auto encodedFrames = writing.output.encodedLength (writing.input);
    const auto encodedRate = (double) writing.output.encodedSampleRate;
    std::optional<EarlyCheck> early;

    if ((double) encodedFrames >= 180.0 * encodedRate)
        early = EarlyCheck { targetLufs, ceilingDbtp, measured.reachedLufs,
                             std::max ((juce::int64) (60.0 * encodedRate), encodedFrames / 5) };

    for (int encoding = 0;; ++encoding)
    {
        double lowestLimiterGain = 1.0;
        DeliveredLoudness::Result check;
        GatedLoudness encodedMeter (writing.numChannels, writing.sampleRate);
        auto* checkEarly = encoding == 0 && early && abandoned == 0 ? &*early : nullptr;

        if (const auto failed = spool.write (temporaries[encoding % 2].getFile(), spool.correctionFor ({ setting.gainDb, setting.limitDbtp }),
                                             ProgressCount::part (progress, 0.6, 1.0), { &encodedMeter, &check, checkEarly },
                                             &lowestLimiterGain);
            failed.isNotEmpty())
            return failed;

        if (checkEarly != nullptr && checkEarly->abandoned)
        {
            // Aimed again from what the first stretch showed, without a finished file to keep.
            ++abandoned;

            if (const auto failed = aimAfterEarlyCheck (*checkEarly, measured.reachedLufs, setting); failed.isNotEmpty())
                return failed;

            --encoding;
            continue;
        }

        if (! check.measurement)
            return "cannot measure " + writing.options.outputPath + ": its sample rate is one the meter does not measure";

        encoded.push_back (check);
        lowestLimiterGains.push_back (lowestLimiterGain);

        if (! delivery.record (setting, encodedMeter.getIntegratedLufs(), check.measurement->integratedLufs,
                               check.measurement->truePeakDbtp))
            return {};

        juce::String reaimError;
        const auto limit = delivery.nextLimitDbtp();
        const auto aimLufs = delivery.nextAimLufs();
        const auto gain = reaim (aimLufs, limit, setting.gainDb + aimLufs - encodedMeter.getIntegratedLufs(), reaimError);

        if (reaimError.isNotEmpty())
            return reaimError;

        setting = { gain, limit };
    }
}

juce::String DeliveredTarget::aimAfterEarlyCheck (const EarlyCheck& early, double measuredLufs, Setting& setting)
{
    const auto over = early.truePeakDbtp - ceilingDbtp;
    const auto limit = over > 0.0 ? setting.limitDbtp - DeliveredTargetSearch::overshootFactor * over
                                        - DeliveredTargetSearch::peakMarginDb
                                  : setting.limitDbtp;
    const auto aimLufs = targetLufs - early.offsetLu;
    juce::String reaimError;
    const auto gain = reaim (aimLufs, limit, setting.gainDb + aimLufs - measuredLufs, reaimError);

    if (reaimError.isNotEmpty())
        return reaimError;

    setting = { gain, limit };
    return {};
}

double DeliveredTarget::reaim (double aimLufs, double limitDbtp, double firstGainDb, juce::String& failed)
{
    // Re-aimed by the same measured writings as the search, which cost no
    // encoding.
    auto again = LoudnessTargetSearch::startingAt (aimLufs, limitDbtp, firstGainDb);
    std::vector<double> gains;

    for (;;)
    {
        const auto& setting = again.next();
        GatedLoudness meter (writing.numChannels, writing.sampleRate);

        if (failed = spool.write ({}, spool.correctionFor (setting), {}, { &meter, nullptr, nullptr }); failed.isNotEmpty())
            return 0.0;

        gains.push_back (setting.gainDb);

        if (! again.recordHeldByLimiter (meter.getIntegratedLufs()))
            break;
    }

    return gains[(size_t) again.getChosen()];
}

juce::String DeliveredTarget::keepChosen (FileRenderer::Result& result, RenderedFile& file, double& reachedLufs)
{
    // The temporaries take turns: the one chosen, if neither of the last two,
    // is encoded again into the other.
    const int chosenEncoding = delivery.getChosen();
    const int last = delivery.getNumEncodings() - 1;
    file.kept = chosenEncoding % 2;

    if (chosenEncoding < last - 1)
    {
        const auto& chosenSetting = delivery.getChosenSetting();
        file.kept = (last + 1) % 2;
        DeliveredLoudness::Result check;

        if (const auto failed = spool.write (temporaries[file.kept].getFile(),
                                             spool.correctionFor ({ chosenSetting.gainDb, chosenSetting.limitDbtp }), {},
                                             { nullptr, &check, nullptr });
            failed.isNotEmpty())
            return failed;

        encoded[(size_t) chosenEncoding] = check;
    }

    file.delivered = encoded[(size_t) chosenEncoding];
    result.gainDb = delivery.getChosenSetting().gainDb;
    result.limiterReductionDb = std::max (0.0, -juce::Decibels::gainToDecibels (lowestLimiterGains[(size_t) chosenEncoding], -1000.0));
    result.encodings = delivery.getNumEncodings() + abandoned;
    reachedLufs = file.delivered.measurement->integratedLufs;

    if (! delivery.chosenIsUnderCeiling())
        result.note = writing.options.inputPath + " peaks at " + LoudnessTable::formatValue (file.delivered.measurement->truePeakDbtp, 2)
                      + " dBTP as encoded, over the " + LoudnessTable::formatValue (ceilingDbtp, 1) + " dBTP ceiling, after "
                      + juce::String (delivery.getNumEncodings()) + " encodings";

    return {};
}

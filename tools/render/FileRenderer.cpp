#include "FileRenderer.h"

#include "BlockWriter.h"
#include "FileLoudness.h"
#include "IntegratedLoudness.h"
#include "LevelCorrection.h"
#include "LoudnessTable.h"
#include "LoudnessTargetSearch.h"
#include "PluginProcessor.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <vector>

namespace
{
FileRenderer::Result failure (const juce::String& message)
{
    FileRenderer::Result result;
    result.error = message;
    return result;
}

/** Receives each block the processor has finished; false stops the run. */
using BlockSink = std::function<bool (juce::AudioBuffer<float>& buffer, int numSamples)>;

/** Every sample of `input` through a processor set up the way a host sets one
    up (the mode first, then prepareToPlay, then blocks of the chosen size),
    each finished block into `sink`, then the input's end-of-file checks. Each
    block read also goes into `inputMeter` when one is given, before the
    processor changes it. Returns one line on failure, nothing on success. */
juce::String runChain (AudioInput& input, float modeValue, int blockSize, const FileRenderer::ProgressCallback& progress,
                       const juce::String& inputName, LoudnessMeter* inputMeter, const BlockSink& sink,
                       const juce::String& sinkFailure)
{
    const int numChannels = input.getNumChannels();
    const double sampleRate = input.getSampleRate();

    OrvantaAudioProcessor processor;

    const auto channelSet = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (channelSet);
    layout.outputBuses.add (channelSet);

    if (! processor.setBusesLayout (layout))
        return "the processor refused a " + juce::String (numChannels) + "-channel layout";

    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);

    processor.getModeParameter().setValueNotifyingHost (modeValue);
    processor.prepareToPlay (sampleRate, blockSize);

    juce::AudioBuffer<float> buffer (numChannels, blockSize);
    juce::MidiBuffer midi;
    const juce::int64 totalSamples = input.getLengthInSamples();

    // A bar is worth drawing only for more than a few seconds of audio.
    const bool showProgress = progress && (double) totalSamples / sampleRate > 5.0;

    for (juce::int64 position = 0; position < totalSamples; position += blockSize)
    {
        const int numSamples = (int) juce::jmin ((juce::int64) blockSize, totalSamples - position);
        buffer.setSize (numChannels, numSamples, false, false, true);

        if (! input.read (buffer, numSamples))
            return "cannot read " + inputName + ": " + input.getError();

        if (inputMeter != nullptr)
            inputMeter->addChannels (buffer.getArrayOfReadPointers(), (size_t) numSamples);

        processor.processBlock (buffer, midi);

        if (! sink (buffer, numSamples))
            return sinkFailure;

        if (showProgress)
            progress ((double) (position + numSamples) / (double) totalSamples);
    }

    processor.releaseResources();

    // Damage past the last sample (extra audio, a checksum that does not match)
    // shows only now.
    if (! input.finish())
        return "cannot read " + inputName + ": " + input.getError();

    return {};
}

// A file kept further than this from its target gets a note.
constexpr double reportedMiss = 0.1;

/** A progress callback that reports its fractions into [from, to] of another. */
FileRenderer::ProgressCallback progressPart (const FileRenderer::ProgressCallback& progress, double from, double to)
{
    if (! progress)
        return {};

    return [progress, from, to] (double fraction) { progress (from + (to - from) * fraction); };
}

bool isSameFile (const juce::File& a, const juce::File& b)
{
    if (a == b)
        return true;

    // Also through a symbolic or hard link.
    std::error_code error;
    return b.exists() && std::filesystem::equivalent (a.getFullPathName().toStdString(), b.getFullPathName().toStdString(), error);
}

/** Opens the finished file again: a writer that failed while finishing its
    header must not pass for a whole file. */
juce::String checkWritten (const juce::File& file, const AudioInput& input, const OutputFormat& output)
{
    juce::String error;
    const auto written = AudioInput::open (file, error);

    if (written == nullptr)
        return "the written file does not read back (" + error + "; is the disk full?)";

    if (written->getLengthInSamples() != input.getLengthInSamples() || written->getNumChannels() != input.getNumChannels()
        || written->getSampleRate() != input.getSampleRate() || written->getBitsPerSample() != output.bitsPerSample)
        return "the written file does not read back as what was written (is the disk full?)";

    return {};
}

/** What the renderer writes one file with: the parts of the command line and
    of the input that stay the same from one writing to the next. */
struct Writing
{
    const RenderOptions& options;
    const OutputFormat& output;
    int numChannels;
    double sampleRate;
    juce::String cannotWrite; // "cannot write OUTPUT: "

    /** A loudness target's gain and limiter ceiling (linear), and dither. */
    struct Correction
    {
        float gain, ceiling;
        bool dither;
    };

    /** Renders `source` (freshly opened) into `destination`, corrected when a
        correction is given; `sourceMeter` gets the input as read and
        `outputMeter` the samples as written. Whether the limiter lowered any
        sample goes into `limited`. Returns one line on failure. */
    juce::String write (AudioInput& source, const juce::File& destination, const std::optional<Correction>& correction,
                        const FileRenderer::ProgressCallback& progress, LoudnessMeter* sourceMeter,
                        IntegratedLoudness* outputMeter, double* lowestLimiterGain = nullptr) const
    {
        destination.deleteFile();
        auto stream = destination.createOutputStream();

        if (stream == nullptr)
            return cannotWrite + "the folder is not writable";

        auto writer = output.createWriter (std::move (stream), source);

        if (writer == nullptr)
            return cannotWrite + "this format cannot hold the input's sample format";

        BlockWriter blockWriter (*writer, output.floatingPoint, output.bitsPerSample, numChannels, options.blockSize,
                                 correction && correction->dither);
        std::unique_ptr<LevelCorrection> level;

        if (correction)
            level = std::make_unique<LevelCorrection> (numChannels, sampleRate, correction->gain, correction->ceiling,
                                                       source.getLengthInSamples());

        auto writeSpan = [&] (juce::AudioBuffer<float>& buffer, LevelCorrection::Span span)
        {
            if (span.count == 0)
                return true;

            if (! blockWriter.write (buffer, span.start, span.count))
                return false;

            if (outputMeter != nullptr)
            {
                const float* channels[2] = { buffer.getReadPointer (0, span.start),
                                             buffer.getReadPointer (numChannels - 1, span.start) };
                outputMeter->addChannels (channels, (size_t) span.count);
            }

            return true;
        };

        const auto diskFull = cannotWrite + "the disk may be full";
        const auto chainError = runChain (source, options.modeValue, options.blockSize, progress, options.inputPath,
                                          sourceMeter,
                                          [&] (juce::AudioBuffer<float>& buffer, int numSamples)
                                          {
                                              return writeSpan (buffer, level != nullptr ? level->process (buffer, numSamples)
                                                                                         : LevelCorrection::Span { 0, numSamples });
                                          },
                                          diskFull);

        if (chainError.isNotEmpty())
            return chainError;

        if (level != nullptr)
        {
            juce::AudioBuffer<float> tail (numChannels, options.blockSize);

            for (auto span = level->flush (tail); span.count > 0; span = level->flush (tail))
                if (! writeSpan (tail, span))
                    return diskFull;

            if (lowestLimiterGain != nullptr)
                *lowestLimiterGain = level->getLowestLimiterGain();
        }

        // Deleting the writer finishes the file (FLAC and AIFF write their
        // headers then); their writers do not support flush(), so its answer
        // means nothing.
        writer.reset();

        if (const auto problem = checkWritten (destination, source, output); problem.isNotEmpty())
            return cannotWrite + problem;

        return {};
    }
};
} // namespace

juce::String FileRenderer::checkProcessable (const AudioInput& input)
{
    const int numChannels = input.getNumChannels();

    if (numChannels != 1 && numChannels != 2)
        return "it has " + juce::String (numChannels) + " channels: only mono and stereo are supported";

    // Below this the processor keeps its previous rate, so the filters would be
    // tuned for another rate than the file's.
    constexpr double lowestRate = 1000.0;

    if (input.getSampleRate() < lowestRate)
        return "its sample rate (" + juce::String (input.getSampleRate()) + " Hz) is below the "
               + juce::String (lowestRate) + " Hz the processor works from";

    return {};
}

FileRenderer::Result FileRenderer::process (AudioInput& input, juce::AudioFormatWriter& writer, const OutputFormat& output,
                                            float modeValue, int blockSize, const ProgressCallback& progress,
                                            const juce::String& inputName, const juce::String& outputName,
                                            LoudnessMeter* inputMeter)
{
    if (const auto refusal = checkProcessable (input); refusal.isNotEmpty())
        return failure ("cannot read " + inputName + ": " + refusal);

    BlockWriter blockWriter (writer, output.floatingPoint, output.bitsPerSample, input.getNumChannels(), blockSize, false);
    const auto error = runChain (input, modeValue, blockSize, progress, inputName, inputMeter,
                                 [&blockWriter] (juce::AudioBuffer<float>& buffer, int numSamples)
                                 { return blockWriter.write (buffer, 0, numSamples); },
                                 "cannot write " + outputName + ": the disk may be full");

    if (error.isNotEmpty())
        return failure (error);

    Result result;
    result.ok = true;
    return result;
}

FileRenderer::Result FileRenderer::render (const RenderOptions& options, const ProgressCallback& progress,
                                           const OpenedCallback& opened)
{
    const auto inputFile = juce::File::getCurrentWorkingDirectory().getChildFile (options.inputPath);
    const auto outputFile = juce::File::getCurrentWorkingDirectory().getChildFile (options.outputPath);
    const auto cannotWrite = "cannot write " + options.outputPath + ": ";

    if (isSameFile (inputFile, outputFile))
        return failure ("the output would overwrite the input " + options.inputPath + ": choose another output file");

    if (outputFile.isDirectory())
        return failure (cannotWrite + "it is a folder");

    if (! outputFile.getParentDirectory().isDirectory())
        return failure (cannotWrite + "its folder does not exist");

    juce::String error;
    auto input = AudioInput::open (inputFile, error);

    if (input == nullptr)
        return failure ("cannot read " + options.inputPath + ": " + error);

    if (const auto refusal = checkProcessable (*input); refusal.isNotEmpty())
        return failure ("cannot read " + options.inputPath + ": " + refusal);

    if (opened)
        opened (*input);

    const int numChannels = input->getNumChannels();
    const double sampleRate = input->getSampleRate();
    const auto meterRefusal = LoudnessMeter::checkFormat (numChannels, sampleRate);

    // Refused before anything is written: a measurement or a target asked for
    // and not met would be a result lost. A report only leaves the loudness out.
    if ((options.analyze || options.target) && ! meterRefusal.empty())
        return failure ("cannot measure " + options.inputPath + ": " + juce::String (meterRefusal));

    std::unique_ptr<LoudnessMeter> inputMeter;

    if (options.measuresLoudness() && meterRefusal.empty())
        inputMeter = std::make_unique<LoudnessMeter> (numChannels, sampleRate);

    const auto output = OutputFormat::choose (outputFile.getFileExtension(), *input, error);

    if (! output)
        return failure (cannotWrite + error);

    // The result goes into a sibling temporary file first: a failed run leaves
    // no half-written output behind. A target may write the file more than
    // once and keep the one before the last: two take turns.
    juce::TemporaryFile temporaries[2] = { juce::TemporaryFile (outputFile, juce::TemporaryFile::useHiddenFile),
                                           juce::TemporaryFile (outputFile, juce::TemporaryFile::useHiddenFile) };
    const Writing writing { options, *output, numChannels, sampleRate, cannotWrite };
    int kept = 0;
    Result result;
    result.ok = true;

    if (! options.target)
    {
        if (const auto failed = writing.write (*input, temporaries[0].getFile(), std::nullopt, progress, inputMeter.get(),
                                               nullptr);
            failed.isNotEmpty())
            return failure (failed);
    }
    else
    {
        // First the chain's output is measured (the chain gives the same every
        // time, so running it twice costs time, never memory), then written
        // with the gain that brings it to the target.
        const auto& target = *options.target;
        const double targetLufs = target.lufsFor (numChannels);
        const auto targetText = LoudnessTable::formatValue (targetLufs, 1) + " LUFS";
        IntegratedLoudness chainMeter (numChannels, sampleRate, false);

        const auto measureError = runChain (*input, options.modeValue, options.blockSize, progressPart (progress, 0.0, 0.5),
                                            options.inputPath, inputMeter.get(),
                                            [&chainMeter] (juce::AudioBuffer<float>& buffer, int numSamples)
                                            {
                                                chainMeter.addChannels (buffer.getArrayOfReadPointers(), (size_t) numSamples);
                                                return true;
                                            },
                                            {});

        if (measureError.isNotEmpty())
            return failure (measureError);

        const auto measured = chainMeter.getIntegratedLufs();

        auto reopen = [&]() -> std::unique_ptr<AudioInput>
        {
            auto again = AudioInput::open (inputFile, error);

            if (again == nullptr)
                error = "cannot read " + options.inputPath + ": " + error;

            return again;
        };

        if (! LoudnessMeter::Measurement::isMeasured (measured))
        {
            // Nothing to bring anywhere: the file is written as without a target.
            result.note = "cannot bring " + options.inputPath + " to " + targetText + ": "
                          + (std::isnan (measured) ? "under 400 ms is too short to measure"
                                                   : "it is silent or all below -70 LUFS")
                          + "; its level is left as it is";

            const auto source = reopen();

            if (source == nullptr)
                return failure (error);

            if (const auto failed = writing.write (*source, temporaries[0].getFile(), std::nullopt,
                                                   progressPart (progress, 0.5, 1.0), nullptr, nullptr);
                failed.isNotEmpty())
                return failure (failed);

            result.gainDb = 0.0;
        }
        else
        {
            // For integer files the limiter aims 3.5 steps lower: rounding and
            // dither move a sample by at most 1.5 steps, and the interpolators'
            // taps add up to at most 2.31, so a peak between samples moves by
            // at most that much.
            const double step = output->floatingPoint ? 0.0 : std::ldexp (1.0, 1 - output->bitsPerSample);
            LoudnessTargetSearch search (targetLufs, target.ceilingDbtp, measured);
            std::vector<std::pair<double, double>> madeWith; // each writing's gain (dB) and lowest limiter gain

            // Each writing is measured as written, exactly as the file holds
            // it, and written again where it missed (see LoudnessTargetSearch).
            for (int attempt = 0;; ++attempt)
            {
                const auto source = reopen();

                if (source == nullptr)
                    return failure (error);

                const auto& setting = search.next();
                const Writing::Correction correction {
                    (float) juce::Decibels::decibelsToGain (setting.gainDb, -1000.0),
                    (float) (juce::Decibels::decibelsToGain (setting.limitDbtp, -1000.0) - 3.5 * step), options.dither
                };
                IntegratedLoudness outputMeter (numChannels, sampleRate, true);
                double lowestLimiterGain = 1.0;

                if (const auto failed = writing.write (*source, temporaries[attempt % 2].getFile(), correction,
                                                       progressPart (progress, 0.5, 1.0), nullptr, &outputMeter,
                                                       &lowestLimiterGain);
                    failed.isNotEmpty())
                    return failure (failed);

                madeWith.emplace_back (setting.gainDb, lowestLimiterGain);

                if (! search.record (outputMeter.getIntegratedLufs(), outputMeter.getTruePeakDbtp()))
                    break;
            }

            kept = search.getChosen() % 2;
            const auto& chosen = madeWith[(size_t) search.getChosen()];
            result.gainDb = chosen.first;
            result.limiterReductionDb = std::max (0.0, -juce::Decibels::gainToDecibels (chosen.second, -1000.0));

            if (search.getChosenTruePeak() > target.ceilingDbtp)
                return failure ("cannot hold " + options.inputPath + " under "
                                + LoudnessTable::formatValue (target.ceilingDbtp, 1) + " dBTP: its true peak comes out at "
                                + LoudnessTable::formatValue (search.getChosenTruePeak(), 2) + " dBTP");

            if (std::abs (targetLufs - search.getChosenLufs()) > reportedMiss)
                result.note = options.inputPath + " reaches " + LoudnessTable::formatValue (search.getChosenLufs(), 1)
                              + " LUFS, not " + targetText + ": the "
                              + LoudnessTable::formatValue (target.ceilingDbtp, 1) + " dBTP ceiling holds it down";
        }
    }

    if (inputMeter != nullptr)
    {
        // The output as it is in the file: integer samples rounded, read back
        // through the same reader any input goes through.
        const auto written = FileLoudness::measure (temporaries[kept].getFile(), options.outputPath);

        if (! written.measurement)
            return failure (written.error);

        result.inputLoudness = inputMeter->measure();
        result.outputLoudness = written.measurement;
    }

    if (! temporaries[kept].overwriteTargetFileWithTemporary())
        return failure (cannotWrite + "renaming the finished file into place failed");

    return result;
}

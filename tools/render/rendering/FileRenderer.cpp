#include "FileRenderer.h"

#include "BlockPipeline.h"
#include "BlockWriter.h"
#include "CompressedDecoder.h"
#include "DeliveredLoudness.h"
#include "DeliveredMeter.h"
#include "DeliveredTargetSearch.h"
#include "FileLoudness.h"
#include "FloatSpool.h"
#include "GatedLoudness.h"
#include "IntegratedLoudness.h"
#include "LevelCorrection.h"
#include "LinearGain.h"
#include "LoudnessTable.h"
#include "LoudnessTargetSearch.h"
#include "PluginProcessor.h"
#include "SpoolFile.h"
#include "TargetRun.h"
#include "TemporaryOutputs.h"
#include "YieldingThreads.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <system_error>
#include <vector>

namespace
{
FileRenderer::Result failure (const juce::String& message)
{
    FileRenderer::Result result;
    result.error = message;
    return result;
}

/** The processor, set up the way a host sets one up: the mode first, then
    prepareToPlay, then blocks of the chosen size. */
class Chain final
{
public:
    Chain (int channels, double sampleRate, float modeValue, int blockSizeToUse)
        : numChannels (channels), blockSize (blockSizeToUse)
    {
        const auto channelSet = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (channelSet);
        layout.outputBuses.add (channelSet);

        if (! processor.setBusesLayout (layout))
        {
            error = "the processor refused a " + juce::String (numChannels) + "-channel layout";
            return;
        }

        processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
        processor.getModeParameter().setValueNotifyingHost (modeValue);
        processor.prepareToPlay (sampleRate, blockSize);
        prepared = true;
    }

    ~Chain()
    {
        if (prepared)
            processor.releaseResources();
    }

    /** Empty when the processor took the layout. */
    const juce::String& getError() const noexcept { return error; }

    /** A chunk's samples through the processor, a block at a time: the same
        blocks, whatever the chunk's length, since a chunk holds whole blocks
        (but the file's last). Channels past the audio's are left alone. */
    bool process (BlockPipeline::Chunk& chunk)
    {
        auto* const* channels = chunk.audio.getArrayOfWritePointers();

        for (int done = 0; done < chunk.count; done += blockSize)
        {
            juce::AudioBuffer<float> block (channels, numChannels, chunk.start + done,
                                            juce::jmin (blockSize, chunk.count - done));
            processor.processBlock (block, midi);
        }

        return true;
    }

private:
    OrvantaAudioProcessor processor;
    juce::MidiBuffer midi;
    const int numChannels, blockSize;
    juce::String error;
    bool prepared = false;
};

/** The first numChannels channels of a chunk, from its start: the audio, when
    a chunk also carries the limiter's readings. */
juce::AudioBuffer<float> audioOf (BlockPipeline::Chunk& chunk, int numChannels)
{
    return { chunk.audio.getArrayOfWritePointers(), numChannels, chunk.audio.getNumSamples() };
}

/** Hands out an input's samples in chunks, each also into `inputMeter` when
    one is given, then checks the input's end. */
BlockPipeline::Producer readFrom (AudioInput& input, const juce::String& inputName, LoudnessMeter* inputMeter,
                                  juce::String& error)
{
    return [&input, inputName, inputMeter, &error, position = (juce::int64) 0] (BlockPipeline::Chunk& chunk) mutable
    {
        const auto left = input.getLengthInSamples() - position;

        if (left <= 0)
        {
            // Damage past the last sample (extra audio, a checksum that does
            // not match) shows only now.
            if (input.finish())
                return BlockPipeline::Produced::finished;

            error = "cannot read " + inputName + ": " + input.getError();
            return BlockPipeline::Produced::failed;
        }

        chunk.start = 0;
        chunk.count = (int) juce::jmin ((juce::int64) chunk.audio.getNumSamples(), left);
        auto audio = audioOf (chunk, input.getNumChannels());

        if (! input.read (audio, chunk.count))
        {
            error = "cannot read " + inputName + ": " + input.getError();
            return BlockPipeline::Produced::failed;
        }

        if (inputMeter != nullptr)
            inputMeter->addChannels (chunk.audio.getArrayOfReadPointers(), (size_t) chunk.count);

        position += chunk.count;
        return BlockPipeline::Produced::chunk;
    };
}

/** Tells `progress` how many of `total` samples have been taken, for inputs
    of more than a few seconds (a bar is not worth drawing for less). */
class ProgressCount final
{
public:
    ProgressCount (const FileRenderer::ProgressCallback& callback, juce::int64 totalSamples, double sampleRate)
        : progress ((double) totalSamples / sampleRate > 5.0 ? callback : FileRenderer::ProgressCallback {}),
          total (totalSamples)
    {
    }

    void add (int numSamples)
    {
        done += numSamples;

        if (progress)
            progress ((double) done / (double) total);
    }

private:
    const FileRenderer::ProgressCallback progress;
    const juce::int64 total;
    juce::int64 done = 0;
};


// A file kept further than this from its target gets a note.
constexpr double reportedMiss = 0.1;

// A lossy file this long or longer has its encoder tried on its opening stretch
// first (see FileRenderer::process).
constexpr double probedLengthSeconds = 180.0;

// What a lossy encoder adds to the true peaks of limited speech at podcast bit
// rates over a whole file, aimed under from the start so that most files take
// one encoding. MP3 stays within half a dB of what goes in; AAC and Opus put
// back most of a dB somewhere in twenty minutes of speech, more than the
// opening stretch they are tried on shows.
double encoderPeakAllowanceDb (CompressedEncoder::Codec codec)
{
    return codec == CompressedEncoder::Codec::mp3 ? 0.5 : 1.0;
}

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

/** A float writer that keeps nothing: a writing made only to be measured. */
class DiscardingWriter final : public juce::AudioFormatWriter
{
public:
    DiscardingWriter (double rate, int channels)
        : juce::AudioFormatWriter (nullptr, "measured only", rate, (unsigned int) channels, 32)
    {
        usesFloatingPointData = true;
    }

    bool write (const int**, int) override { return true; }
};

/** The tags, chapters and cover a lossy output gets: the input's, then
    --chapters and --tag as given (an empty value removes a tag). */
CompressedMetadata metadataFor (const AudioInput& input, const juce::File& inputFile, const OutputFormat& output,
                                const RenderOptions& options)
{
    CompressedMetadata metadata;

    if (const auto* carried = input.getCompressedMetadata())
        metadata = *carried;
    else if (output.isLossy())
        metadata = CompressedDecoder::readMetadata (inputFile.getFullPathName().toStdString());

    if (options.chapters)
        metadata.chapters = *options.chapters;

    for (const auto& [key, value] : options.tags)
    {
        if (value.empty())
            metadata.tags.erase (key);
        else
            metadata.tags[key] = value;
    }

    return metadata;
}

/** A lossy encoding that may be given up part-way: where, after its first
    stretch, what the encoder changed shows it would miss its target, it is
    not worth finishing. */
struct EarlyCheck
{
    double targetLufs, ceilingDbtp;
    double finalEncodedLufs; // the whole file going into the encoder, as measured without encoding
    juce::int64 checkpointFrames; // at the encoder's rate

    // Stop at the checkpoint whatever it shows: a trial of the encoder.
    bool stopAtCheckpoint = false;

    // Set once the checkpoint is passed; when it measured (not silence); when
    // the encoding was given up.
    bool decided = false, measured = false, abandoned = false;
    double offsetLu = 0.0; // what the encoder changed the loudness by, up to the checkpoint
    double truePeakDbtp = 0.0; // the delivered true peak up to the checkpoint

    static constexpr double tolerance = 0.15; // LU: the verified encoding keeps to 0.1
};

/** What the renderer writes one file with: the parts of the command line and
    of the input that stay the same from one writing to the next. */
struct Writing
{
    const RenderOptions& options;
    const AudioInput& input; // the format, rate and metadata to write with
    const OutputFormat& output;
    int numChannels;
    double sampleRate;
    int chunkLength;
    bool withThreads;
    juce::String cannotWrite; // "cannot write OUTPUT: "
    CompressedMetadata metadata; // for a lossy output

    /** The audio from `producer` (in chunks of `chunkChannels`, the audio's
        first), through `stages`, into `destination` in the output format (with
        dither when asked for and the format is integer), and into `meter` as
        written when one is given. On failure returns one line: `producerError`
        when the producer failed and set it. */
    juce::String write (int chunkChannels, const BlockPipeline::Producer& producer,
                        const std::vector<BlockPipeline::Step>& stages, const juce::String& producerError,
                        const juce::File& destination, bool dither, const FileRenderer::ProgressCallback& progress,
                        GatedLoudness* meter, DeliveredLoudness::Result* delivered = nullptr,
                        EarlyCheck* early = nullptr) const
    {
        // The meter outlives the writer: an encoder may decode on a thread of
        // its own into the meter until it is deleted.
        std::unique_ptr<DeliveredMeter> deliveredMeter;
        std::unique_ptr<juce::AudioFormatWriter> writer;
        CompressedFileWriter* encoder = nullptr;
        const bool measuredOnly = destination == juce::File();

        if (measuredOnly)
        {
            writer = std::make_unique<DiscardingWriter> (sampleRate, numChannels);
        }
        else if (output.isLossy())
        {
            destination.deleteFile();
            juce::String problem;
            auto settings = output.encoderSettings (input, metadata);

            // What is written is decoded as it is written and measured on a
            // thread of its own, while the encoder runs.
            if (delivered != nullptr && LoudnessMeter::checkFormat (numChannels, output.encodedSampleRate).empty())
            {
                deliveredMeter = std::make_unique<DeliveredMeter> (numChannels, (double) output.encodedSampleRate, withThreads);

                if (early != nullptr)
                    deliveredMeter->setCheckpoint (early->checkpointFrames);
                settings.decodeOnOwnThread = withThreads;
                settings.onDecoded = [meter = deliveredMeter.get()] (const float* const* channels, int numFrames)
                { meter->add (channels, numFrames); };
            }

            auto compressed = CompressedFileWriter::create (destination, settings, problem);

            if (compressed == nullptr)
                return cannotWrite + problem;

            encoder = compressed.get();
            writer = std::move (compressed);
        }
        else
        {
            destination.deleteFile();
            auto stream = destination.createOutputStream();

            if (stream == nullptr)
                return cannotWrite + "the folder is not writable";

            writer = output.createWriter (std::move (stream), input);

            if (writer == nullptr)
                return cannotWrite + "this format cannot hold the input's sample format";
        }

        BlockWriter blockWriter (*writer, output.floatingPoint, output.bitsPerSample, numChannels, chunkLength, dither);
        ProgressCount count (progress, input.getLengthInSamples(), sampleRate);

        // The early check compares like with like: the audio going in up to the
        // checkpoint (at the input's rate) against the same stretch decoded.
        std::unique_ptr<IntegratedLoudness> goingIn;
        std::atomic<double> goingInAtCheckpoint { std::numeric_limits<double>::quiet_NaN() };
        juce::int64 framesIn = 0;
        const auto inputCheckpoint = early != nullptr && deliveredMeter != nullptr
                                         ? (juce::int64) std::llround ((double) early->checkpointFrames * sampleRate
                                                                       / (double) output.encodedSampleRate)
                                         : (juce::int64) -1;

        if (inputCheckpoint > 0)
            goingIn = std::make_unique<IntegratedLoudness> (numChannels, sampleRate, false);

        const auto measure = [&] (BlockPipeline::Chunk& chunk)
        {
            if (chunk.count == 0)
                return true;

            const float* channels[2] = { chunk.audio.getReadPointer (0, chunk.start),
                                         chunk.audio.getReadPointer (numChannels - 1, chunk.start) };

            if (meter != nullptr)
                meter->addChannels (channels, (size_t) chunk.count);

            if (goingIn != nullptr && framesIn < inputCheckpoint)
            {
                const auto part = (int) std::min<juce::int64> (chunk.count, inputCheckpoint - framesIn);
                goingIn->addChannels (channels, (size_t) part);

                if (framesIn + part == inputCheckpoint)
                    goingInAtCheckpoint = goingIn->getIntegratedLufs();
            }

            framesIn += chunk.count;
            return true;
        };

        // An encoder leaves the samples as they are, so what goes into it is
        // measured on a thread of its own, beside the encoder's; a file that
        // rounds them is measured as rounded, after writing.
        auto steps = stages;
        const bool measureApart = encoder != nullptr && withThreads;

        if (measureApart)
            steps.push_back (measure);

        const auto consume = [&] (BlockPipeline::Chunk& chunk)
        {
            if (chunk.count == 0)
                return true;

            auto audio = audioOf (chunk, numChannels);

            if (! blockWriter.write (audio, chunk.start, chunk.count))
                return false;

            if (! measureApart)
                measure (chunk);

            count.add (chunk.count);

            // Once the decoded audio has reached the checkpoint: give up an
            // encoding that would miss.
            if (early != nullptr && deliveredMeter != nullptr && ! early->decided
                && ! std::isnan (goingInAtCheckpoint.load()) && deliveredMeter->hasCheckpoint())
            {
                const auto decoded = deliveredMeter->getCheckpoint();
                const auto before = goingInAtCheckpoint.load();
                early->decided = true;

                if (LoudnessMeter::Measurement::isMeasured (decoded.integratedLufs)
                    && LoudnessMeter::Measurement::isMeasured (before))
                {
                    early->offsetLu = decoded.integratedLufs - before;
                    early->truePeakDbtp = decoded.truePeakDbtp;
                    early->abandoned = std::abs (early->finalEncodedLufs + early->offsetLu - early->targetLufs) > EarlyCheck::tolerance
                                       || decoded.truePeakDbtp > early->ceilingDbtp;
                    early->measured = true;
                }

                early->abandoned = early->abandoned || early->stopAtCheckpoint;

                if (early->abandoned)
                    return false;
            }

            return true;
        };

        if (! BlockPipeline::run (chunkChannels, chunkLength, withThreads, producer, steps, consume))
        {
            if (producerError.isNotEmpty())
                return producerError;

            if (early != nullptr && early->abandoned)
                return {}; // the caller encodes again

            return cannotWrite + (encoder != nullptr ? encoder->getError() : juce::String ("the disk may be full"));
        }

        if (measuredOnly)
            return {};

        if (encoder != nullptr)
        {
            if (! encoder->finish())
                return cannotWrite + encoder->getError();

            const auto written = encoder->getWrittenPackets();
            writer.reset();

            // Read back: whole and of the length written. What was decoded and
            // measured as it was written is only compared packet for packet;
            // anything else is decoded in full (and measured here when asked).
            const auto length = output.encodedLength (input);
            const DeliveredLoudness::Expected expected { length, (double) output.encodedSampleRate, numChannels };
            auto check = deliveredMeter != nullptr
                             ? DeliveredLoudness::checkPackets (destination, expected, written)
                             : DeliveredLoudness::check (destination, expected, delivered != nullptr);

            if (check.error.isNotEmpty())
                return cannotWrite + check.error;

            if (deliveredMeter != nullptr)
            {
                check.measurement = deliveredMeter->finish();

                if (deliveredMeter->getNumFrames() != length)
                    return cannotWrite + "what was encoded decodes to " + juce::String (deliveredMeter->getNumFrames())
                           + " frames, not the " + juce::String (length) + " written";
            }

            if (delivered != nullptr)
                *delivered = std::move (check);

            return {};
        }

        // Deleting the writer finishes the file (FLAC and AIFF write their
        // headers then); their writers do not support flush(), so its answer
        // means nothing.
        writer.reset();

        if (const auto problem = checkWritten (destination, input, output); problem.isNotEmpty())
            return cannotWrite + problem;

        return {};
    }

    /** The input through the chain into `destination`, as it comes out. */
    juce::String writeThroughChain (AudioInput& source, const juce::File& destination,
                                    const FileRenderer::ProgressCallback& progress, LoudnessMeter* inputMeter,
                                    DeliveredLoudness::Result* delivered) const
    {
        Chain chain (numChannels, sampleRate, options.modeValue, options.blockSize);

        if (chain.getError().isNotEmpty())
            return chain.getError();

        juce::String readError;
        return write (numChannels, readFrom (source, options.inputPath, inputMeter, readError),
                      { [&chain] (BlockPipeline::Chunk& chunk) { return chain.process (chunk); } }, readError,
                      destination, false, progress, nullptr, delivered);
    }

    /** The input through the chain into a spool, each frame followed by the
        limiter's reading of it, measured on the way by `run`: the first pass
        of a loudness target. */
    juce::String spoolThroughChain (AudioInput& source, const juce::File& spoolFile,
                                    const FileRenderer::ProgressCallback& progress, LoudnessMeter* inputMeter,
                                    TargetRun& run) const
    {
        Chain chain (numChannels, sampleRate, options.modeValue, options.blockSize);

        if (chain.getError().isNotEmpty())
            return chain.getError();

        FloatSpool::Writer spool (spoolFile, numChannels + 1, chunkLength);

        if (! spool.openedOk())
            return cannotWrite + "the folder is not writable";

        ProgressCount count (progress, source.getLengthInSamples(), sampleRate);
        juce::String readError;

        const auto read = [&] (BlockPipeline::Chunk& chunk)
        {
            run.readPeaks (chunk.audio.getArrayOfReadPointers(), chunk.count, chunk.audio.getWritePointer (numChannels));
            return true;
        };

        const auto consume = [&] (BlockPipeline::Chunk& chunk)
        {
            if (! spool.write (chunk.audio, chunk.start, chunk.count))
                return false;

            const float* channels[2] = { chunk.audio.getReadPointer (0, chunk.start),
                                         chunk.audio.getReadPointer (numChannels - 1, chunk.start) };
            run.spooled (channels, chunk.count);
            count.add (chunk.count);
            return true;
        };

        if (! BlockPipeline::run (numChannels + 1, chunkLength, withThreads,
                                  readFrom (source, options.inputPath, inputMeter, readError),
                                  { [&chain] (BlockPipeline::Chunk& chunk) { return chain.process (chunk); }, read },
                                  consume)
            || ! spool.finish())
            return readError.isNotEmpty() ? readError : cannotWrite + "the disk may be full";

        run.finishSpooling();
        return {};
    }

    using Correction = TargetRun::Correction;

    /** What a corrected writing tells besides the file. */
    struct Corrected
    {
        double lowestLimiterGain = 1.0;
    };

    /** A spool's audio into `destination`, corrected when a correction is
        given, measured as written into `meter`. */
    juce::String writeFromSpool (const juce::File& spoolFile, const std::vector<float>& tailReadings,
                                 const juce::File& destination, const std::optional<Correction>& correction,
                                 const FileRenderer::ProgressCallback& progress, GatedLoudness* meter,
                                 Corrected* corrected = nullptr, DeliveredLoudness::Result* delivered = nullptr,
                                 EarlyCheck* early = nullptr) const
    {
        FloatSpool::Reader spool (spoolFile, numChannels + 1, chunkLength);

        if (! spool.openedOk())
            return "cannot read back the chain's output next to " + options.outputPath;

        std::unique_ptr<LevelCorrection> level;

        if (correction)
        {
            level = std::make_unique<LevelCorrection> (numChannels, sampleRate, correction->gain, correction->ceiling,
                                                       input.getLengthInSamples(), tailReadings);
        }

        const auto total = input.getLengthInSamples();
        juce::String readError;
        auto produce = [&, position = (juce::int64) 0] (BlockPipeline::Chunk& chunk) mutable
        {
            auto audio = audioOf (chunk, numChannels);

            if (position < total)
            {
                const int numFrames = (int) juce::jmin ((juce::int64) chunkLength, total - position);

                if (! spool.read (chunk.audio, 0, numFrames))
                {
                    readError = "cannot read back the chain's output next to " + options.outputPath;
                    return BlockPipeline::Produced::failed;
                }

                position += numFrames;
                const auto span = level != nullptr ? level->process (audio.getArrayOfWritePointers(), numFrames,
                                                                     chunk.audio.getReadPointer (numChannels))
                                                   : LevelCorrection::Span { 0, numFrames };

                chunk.start = span.start;
                chunk.count = span.count;
                return BlockPipeline::Produced::chunk;
            }

            if (level == nullptr)
                return BlockPipeline::Produced::finished;

            const auto span = level->flush (audio.getArrayOfWritePointers(), audio.getNumSamples());
            chunk.start = span.start;
            chunk.count = span.count;
            return span.count > 0 ? BlockPipeline::Produced::chunk : BlockPipeline::Produced::finished;
        };

        if (const auto failed = write (numChannels + 1, produce, {}, readError, destination,
                                       correction && correction->dither, progress, meter, delivered, early);
            failed.isNotEmpty())
            return failed;

        if (early != nullptr && early->abandoned)
            return {};

        if (level != nullptr && corrected != nullptr)
            *corrected = { level->getLowestLimiterGain() };

        return {};
    }
};

/** A target's writings of the spool (TargetRun), into the two temporary
    files by turns, or for a lossy output measured only. */
class SpoolWritings final : public TargetRun::Writings
{
public:
    /** `files`: the two temporaries, or null to measure only. */
    SpoolWritings (const Writing& writingToUse, const SpoolFile& spool, const std::vector<float>& tailReadings,
                   juce::TemporaryFile* files, const FileRenderer::ProgressCallback& progress)
        : writing (writingToUse), spoolFile (spool), tail (tailReadings), temporaries (files), progressOfEach (progress)
    {
    }

    bool write (int attempt, const TargetRun::Correction& correction, GatedLoudness& meter,
                double& lowestLimiterGain) override
    {
        Writing::Corrected corrected;
        const auto destination = temporaries != nullptr ? temporaries[attempt % 2].getFile() : juce::File();
        error = writing.writeFromSpool (spoolFile.getFile(), tail, destination, correction, progressOfEach, &meter, &corrected);
        lowestLimiterGain = corrected.lowestLimiterGain;
        return error.isEmpty();
    }

    /** Why the last writing failed. */
    const juce::String& getError() const noexcept { return error; }

private:
    const Writing& writing;
    const SpoolFile& spoolFile;
    const std::vector<float>& tail;
    juce::TemporaryFile* const temporaries;
    const FileRenderer::ProgressCallback progressOfEach;
    juce::String error;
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

    const int numChannels = input.getNumChannels();
    Chain chain (numChannels, input.getSampleRate(), modeValue, blockSize);

    if (chain.getError().isNotEmpty())
        return failure (chain.getError());

    const int chunkLength = BlockPipeline::chunkLengthFor (blockSize);
    BlockWriter blockWriter (writer, output.floatingPoint, output.bitsPerSample, numChannels, chunkLength, false);
    ProgressCount count (progress, input.getLengthInSamples(), input.getSampleRate());
    juce::String error;

    if (! BlockPipeline::run (numChannels, chunkLength, false, readFrom (input, inputName, inputMeter, error),
                              { [&chain] (BlockPipeline::Chunk& chunk) { return chain.process (chunk); } },
                              [&] (BlockPipeline::Chunk& chunk)
                              {
                                  if (! blockWriter.write (chunk.audio, chunk.start, chunk.count))
                                      return false;

                                  count.add (chunk.count);
                                  return true;
                              })
        && error.isEmpty())
        error = "cannot write " + outputName + ": the disk may be full";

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

    const auto output = OutputFormat::choose (outputFile.getFileExtension(), *input, options.bitrateKbps, error);

    if (! output)
        return failure (cannotWrite + error);

    // The result goes into a sibling temporary file first: a failed run leaves
    // no half-written output behind. A target may write the file more than
    // once and keep the one before the last: two take turns.
    juce::TemporaryFile temporaries[2] = { juce::TemporaryFile (outputFile, TemporaryOutputs::next (outputFile, "part")),
                                           juce::TemporaryFile (outputFile, TemporaryOutputs::next (outputFile, "part")) };
    // A file alone may read, run the chain and write on cores of its own;
    // files of a batch each get the cores the batch leaves them (see jobs).
    const Writing writing { options,      *input, *output, numChannels, sampleRate, BlockPipeline::chunkLengthFor (options.blockSize),
                            options.jobs > 1, cannotWrite, metadataFor (*input, inputFile, *output, options) };
    // A lossy output is measured as delivered, decoded again.
    DeliveredLoudness::Result delivered;
    const bool measureDelivered = output->isLossy() && inputMeter != nullptr;
    int kept = 0;
    Result result;
    result.ok = true;

    if (output->isLossy())
    {
        result.outputCodec = CompressedEncoder::codecName (*output->codec);
        result.bitrateKbps = output->bitrateKbps;
        result.outputSampleRate = output->encodedSampleRate;
    }
    else
    {
        result.outputCodec = output->format->getFormatName().upToFirstOccurrenceOf (" ", false, false);
    }

    if (! options.target)
    {
        if (const auto failed = writing.writeThroughChain (*input, temporaries[0].getFile(), progress, inputMeter.get(),
                                                           measureDelivered ? &delivered : nullptr);
            failed.isNotEmpty())
            return failure (failed);
    }
    else
    {
        // The chain's output is measured and kept in a spool next to the
        // output (the chain gives the same every time, but costs more than
        // the rest together), then written from there with the gain that
        // brings it to the target, as often as that takes.
        const auto& target = *options.target;
        const double targetLufs = target.lufsFor (numChannels);
        const bool lossy = output->isLossy();
        // A lossy output is aimed under the ceiling by what its encoder
        // typically adds to true peaks; what it did add is measured after.
        const double aimCeilingDbtp = target.ceilingDbtp - (lossy ? encoderPeakAllowanceDb (*output->codec) : 0.0);
        const auto targetText = LoudnessTable::formatValue (targetLufs, 1) + " LUFS";
        const juce::TemporaryFile spool (outputFile, TemporaryOutputs::next (outputFile, "spool"));
        const SpoolFile spooled (spool.getFile(), numChannels);
        YieldingThreads threads;

        // Where the first writing aims is worked out while the chain still
        // runs where it can be (stopped, if the spool fails, before it is
        // removed).
        TargetRun run ({ numChannels, sampleRate, input->getLengthInSamples(),
                         output->floatingPoint ? 0 : output->bitsPerSample, options.dither },
                       targetLufs, aimCeilingDbtp, spooled, writing.chunkLength, writing.withThreads ? &threads : nullptr);
        const auto correctionFor = [&run] (const LoudnessTargetSearch::Setting& setting)
        { return run.correctionFor (setting); };
        const auto& tailReadings = run.getTailReadings();
        auto& forecast = run.getForecast();
        const auto& chainMeter = run.getChainLoudness();

        if (const auto failed = writing.spoolThroughChain (*input, spool.getFile(), progressPart (progress, 0.0, 0.5),
                                                           inputMeter.get(), run);
            failed.isNotEmpty())
            return failure (failed);

        const auto measured = chainMeter.getIntegratedLufs();

        if (! LoudnessMeter::Measurement::isMeasured (measured))
        {
            // Nothing to bring anywhere: the file is written as without a target.
            result.note = "cannot bring " + options.inputPath + " to " + targetText + ": "
                          + (std::isnan (measured) ? "under 400 ms is too short to measure"
                                                   : "it is silent or all below -70 LUFS")
                          + "; its level is left as it is";

            if (const auto failed = writing.writeFromSpool (spool.getFile(), tailReadings, temporaries[0].getFile(), std::nullopt,
                                                            progressPart (progress, 0.5, 1.0), nullptr, nullptr,
                                                            measureDelivered ? &delivered : nullptr);
                failed.isNotEmpty())
                return failure (failed);

            result.gainDb = 0.0;
        }
        else
        {
            // A long lossy file's encoder is first tried on its opening
            // stretch, at the gain the forecast gives: the loudness it takes
            // with the highs it cuts and the peaks it adds there are allowed
            // for from the start, so that the file is most often encoded once.
            double encoderOffsetLu = 0.0;
            double searchCeilingDbtp = aimCeilingDbtp;

            if (lossy && (double) input->getLengthInSamples() >= probedLengthSeconds * sampleRate)
            {
                const auto encodedFrames = output->encodedLength (*input);
                const auto encodedRate = (double) output->encodedSampleRate;
                const auto first = forecast.aim (targetLufs, targetLufs - measured, chainMeter.getStepEnergies());
                EarlyCheck probe { targetLufs, target.ceilingDbtp, targetLufs,
                                   std::max ((juce::int64) (60.0 * encodedRate), encodedFrames / 20) };
                probe.stopAtCheckpoint = true;
                DeliveredLoudness::Result unused;

                if (const auto failed = writing.writeFromSpool (spool.getFile(), tailReadings, temporaries[0].getFile(),
                                                                correctionFor ({ first.gainDb, aimCeilingDbtp }), {}, nullptr,
                                                                nullptr, &unused, &probe);
                    failed.isNotEmpty())
                    return failure (failed);

                if (probe.measured)
                {
                    encoderOffsetLu = probe.offsetLu;

                    if (const auto over = probe.truePeakDbtp - target.ceilingDbtp; over > 0.0)
                        searchCeilingDbtp -= DeliveredTargetSearch::overshootFactor * over + DeliveredTargetSearch::peakMarginDb;
                }
            }

            // Each writing is measured as written, exactly as the file holds
            // it (see TargetRun). A lossy output's search only measures what
            // would go into the encoder; the file is encoded once the gain is
            // found.
            SpoolWritings writings (writing, spooled, tailReadings, lossy ? nullptr : temporaries,
                        progressPart (progress, 0.5, lossy ? 0.6 : 1.0));

            const auto searchLufs = targetLufs - encoderOffsetLu;
            const auto chosen = run.search (searchLufs, searchCeilingDbtp, writings);

            if (! chosen)
                return failure (writings.getError());

            kept = chosen->attempt % 2;
            result.gainDb = chosen->gainDb;
            result.limiterReductionDb = std::max (0.0, -juce::Decibels::gainToDecibels (chosen->lowestLimiterGain, -1000.0));
            double reachedLufs = chosen->reachedLufs;

            if (lossy)
            {
                // Encoded, decoded and measured as delivered; encoded again
                // where the encoder pushed a peak over or moved the loudness
                // (see DeliveredTargetSearch), re-aimed each time by the same
                // measured writings as above, which cost no encoding.
                const auto reaim = [&] (double aimLufs, double limitDbtp, double firstGainDb, juce::String& failed)
                {
                    auto again = LoudnessTargetSearch::startingAt (aimLufs, limitDbtp, firstGainDb);
                    std::vector<double> gains;

                    for (;;)
                    {
                        const auto& setting = again.next();
                        GatedLoudness meter (numChannels, sampleRate);

                        if (failed = writing.writeFromSpool (spool.getFile(), tailReadings, {}, correctionFor (setting), {}, &meter);
                            failed.isNotEmpty())
                            return 0.0;

                        gains.push_back (setting.gainDb);

                        if (! again.recordHeldByLimiter (meter.getIntegratedLufs()))
                            break;
                    }

                    return gains[(size_t) again.getChosen()];
                };

                DeliveredTargetSearch delivery (targetLufs, target.ceilingDbtp);
                DeliveredTargetSearch::Setting setting { chosen->gainDb, searchCeilingDbtp };
                std::vector<DeliveredLoudness::Result> encoded;
                std::vector<double> lowestLimiterGains;

                // A long file's first encoding is checked after its first
                // fifth (a minute at least) and given up there if the encoder's
                // change of loudness or peaks so far shows it would miss.
                const auto encodedFrames = output->encodedLength (*input);
                const auto encodedRate = (double) output->encodedSampleRate;
                std::optional<EarlyCheck> early;
                int abandoned = 0;

                if ((double) encodedFrames >= 180.0 * encodedRate)
                    early = EarlyCheck { targetLufs, target.ceilingDbtp, chosen->reachedLufs,
                                         std::max ((juce::int64) (60.0 * encodedRate), encodedFrames / 5) };

                for (int encoding = 0;; ++encoding)
                {
                    Writing::Corrected corrected;
                    DeliveredLoudness::Result check;
                    GatedLoudness encodedMeter (numChannels, sampleRate);
                    auto* checkEarly = encoding == 0 && early && abandoned == 0 ? &*early : nullptr;

                    if (const auto failed = writing.writeFromSpool (spool.getFile(), tailReadings, temporaries[encoding % 2].getFile(),
                                                                    correctionFor ({ setting.gainDb, setting.limitDbtp }),
                                                                    progressPart (progress, 0.6, 1.0), &encodedMeter, &corrected, &check,
                                                                    checkEarly);
                        failed.isNotEmpty())
                        return failure (failed);

                    if (checkEarly != nullptr && checkEarly->abandoned)
                    {
                        // Aimed again from what the first stretch showed, without a finished file to keep.
                        ++abandoned;
                        const auto over = checkEarly->truePeakDbtp - target.ceilingDbtp;
                        const auto limit = over > 0.0 ? setting.limitDbtp - DeliveredTargetSearch::overshootFactor * over
                                                            - DeliveredTargetSearch::peakMarginDb
                                                      : setting.limitDbtp;
                        const auto aimLufs = targetLufs - checkEarly->offsetLu;
                        juce::String reaimError;
                        const auto gain = reaim (aimLufs, limit, setting.gainDb + aimLufs - chosen->reachedLufs, reaimError);

                        if (reaimError.isNotEmpty())
                            return failure (reaimError);

                        setting = { gain, limit };
                        --encoding;
                        continue;
                    }

                    if (! check.measurement)
                        return failure ("cannot measure " + options.outputPath + ": its sample rate is one the meter does not measure");

                    encoded.push_back (check);
                    lowestLimiterGains.push_back (corrected.lowestLimiterGain);

                    if (! delivery.record (setting, encodedMeter.getIntegratedLufs(), check.measurement->integratedLufs,
                                           check.measurement->truePeakDbtp))
                        break;

                    juce::String reaimError;
                    const auto limit = delivery.nextLimitDbtp();
                    const auto aimLufs = delivery.nextAimLufs();
                    const auto gain = reaim (aimLufs, limit, setting.gainDb + aimLufs - encodedMeter.getIntegratedLufs(), reaimError);

                    if (reaimError.isNotEmpty())
                        return failure (reaimError);

                    setting = { gain, limit };
                }

                // The temporaries take turns: the one chosen, if neither of
                // the last two, is encoded again into the other.
                const int chosenEncoding = delivery.getChosen();
                const int last = delivery.getNumEncodings() - 1;
                kept = chosenEncoding % 2;

                if (chosenEncoding < last - 1)
                {
                    const auto& chosenSetting = delivery.getChosenSetting();
                    kept = (last + 1) % 2;
                    Writing::Corrected corrected;
                    DeliveredLoudness::Result check;

                    if (const auto failed = writing.writeFromSpool (spool.getFile(), tailReadings, temporaries[kept].getFile(),
                                                                    correctionFor ({ chosenSetting.gainDb, chosenSetting.limitDbtp }),
                                                                    {}, nullptr, &corrected, &check);
                        failed.isNotEmpty())
                        return failure (failed);

                    encoded[(size_t) chosenEncoding] = check;
                }

                delivered = encoded[(size_t) chosenEncoding];
                result.gainDb = delivery.getChosenSetting().gainDb;
                result.limiterReductionDb = std::max (0.0, -juce::Decibels::gainToDecibels (lowestLimiterGains[(size_t) chosenEncoding], -1000.0));
                result.encodings = delivery.getNumEncodings() + abandoned;
                reachedLufs = delivered.measurement->integratedLufs;

                if (! delivery.chosenIsUnderCeiling())
                    result.note = options.inputPath + " peaks at " + LoudnessTable::formatValue (delivered.measurement->truePeakDbtp, 2)
                                  + " dBTP as encoded, over the " + LoudnessTable::formatValue (target.ceilingDbtp, 1)
                                  + " dBTP ceiling, after " + juce::String (delivery.getNumEncodings()) + " encodings";
            }

            if (result.note.isEmpty() && std::abs (targetLufs - reachedLufs) > reportedMiss)
                result.note = options.inputPath + " reaches " + LoudnessTable::formatValue (reachedLufs, 1)
                              + " LUFS" + (lossy ? " as encoded" : "") + ", not " + targetText + ": the "
                              + LoudnessTable::formatValue (target.ceilingDbtp, 1) + " dBTP ceiling holds it down";
        }
    }

    if (inputMeter != nullptr && output->isLossy())
    {
        // Measured as delivered when it was checked.
        result.inputLoudness = inputMeter->measure();
        result.outputLoudness = delivered.measurement;
    }
    else if (inputMeter != nullptr)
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

// FileWriting: one writing of an output in progress: its writer opened, the audio run in, the file finished and read back.
#include "FileWriting.h"

#include <cmath>

namespace
{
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
} // namespace

FileWriting::FileWriting (const OutputWriting& settingsToUse, const juce::File& destinationFile, bool ditherWhenInteger,
                          const OutputWriting::Measuring& measuringToDo)
    : settings (settingsToUse), destination (destinationFile), dither (ditherWhenInteger),
      measuredOnly (destinationFile == juce::File()), measuring (measuringToDo)
{
}

juce::String FileWriting::open()
{
    if (measuredOnly)
    {
        writer = std::make_unique<DiscardingWriter> (settings.sampleRate, settings.numChannels);
        return {};
    }

    destination.deleteFile();
    return settings.output.isLossy() ? openEncoder() : openFile();
}

juce::String FileWriting::openEncoder()
{
    const auto& s = settings;
    juce::String problem;
    auto encoderSettings = s.output.encoderSettings (s.input, s.metadata);

    // What is written is decoded as it is written and measured on a thread of
    // its own, while the encoder runs.
    if (measuring.delivered != nullptr && LoudnessMeter::checkFormat (s.numChannels, s.output.encodedSampleRate).empty())
    {
        deliveredMeter = std::make_unique<DeliveredMeter> (s.numChannels, (double) s.output.encodedSampleRate, s.withThreads);

        if (measuring.early != nullptr)
            deliveredMeter->setCheckpoint (measuring.early->checkpointFrames);

        encoderSettings.decodeOnOwnThread = s.withThreads;
        encoderSettings.onDecoded = [meter = deliveredMeter.get()] (const float* const* channels, int numFrames)
        { meter->add (channels, numFrames); };
    }

    auto compressed = CompressedFileWriter::create (destination, encoderSettings, problem);

    if (compressed == nullptr)
        return s.cannotWrite + problem;

    encoder = compressed.get();
    writer = std::move (compressed);
    return {};
}

juce::String FileWriting::openFile()
{
    auto stream = destination.createOutputStream();

    if (stream == nullptr)
        return settings.cannotWrite + "the folder is not writable";

    writer = settings.output.createWriter (std::move (stream), settings.input);

    if (writer == nullptr)
        return settings.cannotWrite + "this format cannot hold the input's sample format";

    return {};
}

juce::int64 FileWriting::inputCheckpoint() const
{
    if (measuring.early == nullptr || deliveredMeter == nullptr)
        return -1;

    return (juce::int64) std::llround ((double) measuring.early->checkpointFrames * settings.sampleRate
                                       / (double) settings.output.encodedSampleRate);
}

juce::String FileWriting::run (const OutputWriting::Source& source, const ProgressCount::Callback& progress)
{
    const auto& s = settings;
    blockWriter = std::make_unique<BlockWriter> (*writer, s.output.floatingPoint, s.output.bitsPerSample, s.numChannels,
                                                 s.chunkLength, dither);
    count = std::make_unique<ProgressCount> (progress, s.input.getLengthInSamples(), s.sampleRate);
    goingIn = std::make_unique<EarlyCheck::GoingIn> (s.numChannels, s.sampleRate, inputCheckpoint());

    // An encoder leaves the samples as they are, so what goes into it is
    // measured on a thread of its own, beside the encoder's; a file that
    // rounds them is measured as rounded, after writing.
    auto steps = source.stages;
    measureApart = encoder != nullptr && s.withThreads;

    if (measureApart)
        steps.push_back ([this] (BlockPipeline::Chunk& chunk) { return measure (chunk); });

    if (BlockPipeline::run (source.chunkChannels, s.chunkLength, s.withThreads, source.producer, steps,
                            [this] (BlockPipeline::Chunk& chunk) { return consume (chunk); }))
        return {};

    if (source.producerError.isNotEmpty())
        return source.producerError;

    if (measuring.early != nullptr && measuring.early->abandoned)
        return {}; // the caller encodes again

    return s.cannotWrite + (encoder != nullptr ? encoder->getError() : juce::String ("the disk may be full"));
}

bool FileWriting::measure (BlockPipeline::Chunk& chunk)
{
    if (chunk.count == 0)
        return true;

    const float* channels[2] = { chunk.audio.getReadPointer (0, chunk.start),
                                 chunk.audio.getReadPointer (settings.numChannels - 1, chunk.start) };

    if (measuring.meter != nullptr)
        measuring.meter->addChannels (channels, (size_t) chunk.count);

    goingIn->add (channels, chunk.count);
    return true;
}

bool FileWriting::consume (BlockPipeline::Chunk& chunk)
{
    if (chunk.count == 0)
        return true;

    auto audio = chunk.firstChannels (settings.numChannels);

    if (! blockWriter->write (audio, chunk.start, chunk.count))
        return false;

    if (! measureApart)
        measure (chunk);

    count->add (chunk.count);
    return ! givesUpEarly();
}

bool FileWriting::givesUpEarly()
{
    // Once the decoded audio has reached the checkpoint: give up an encoding
    // that would miss.
    auto* const early = measuring.early;

    if (early == nullptr || deliveredMeter == nullptr || early->decided)
        return false;

    const auto goingInLufs = goingIn->getLufs();

    if (std::isnan (goingInLufs) || ! deliveredMeter->hasCheckpoint())
        return false;

    return early->decide (deliveredMeter->getCheckpoint(), goingInLufs);
}

juce::String FileWriting::finish()
{
    if (measuredOnly || (measuring.early != nullptr && measuring.early->abandoned))
        return {};

    if (encoder != nullptr)
        return finishEncoded();

    // Deleting the writer finishes the file (FLAC and AIFF write their
    // headers then); their writers do not support flush(), so its answer
    // means nothing.
    writer.reset();

    if (const auto problem = checkWritten(); problem.isNotEmpty())
        return settings.cannotWrite + problem;

    return {};
}

juce::String FileWriting::finishEncoded()
{
    const auto& s = settings;

    if (! encoder->finish())
        return s.cannotWrite + encoder->getError();

    const auto written = encoder->getWrittenPackets();
    writer.reset();

    // Read back: whole and of the length written. What was decoded and
    // measured as it was written is only compared packet for packet;
    // anything else is decoded in full (and measured here when asked).
    const auto length = s.output.encodedLength (s.input);
    const DeliveredLoudness::Expected expected { length, (double) s.output.encodedSampleRate, s.numChannels };
    auto check = deliveredMeter != nullptr ? DeliveredLoudness::checkPackets (destination, expected, written)
                                           : DeliveredLoudness::check (destination, expected, measuring.delivered != nullptr);

    if (check.error.isNotEmpty())
        return s.cannotWrite + check.error;

    if (deliveredMeter != nullptr)
    {
        check.measurement = deliveredMeter->finish();

        if (deliveredMeter->getNumFrames() != length)
            return s.cannotWrite + "what was encoded decodes to " + juce::String (deliveredMeter->getNumFrames())
                   + " frames, not the " + juce::String (length) + " written";
    }

    if (measuring.delivered != nullptr)
        *measuring.delivered = std::move (check);

    return {};
}

juce::String FileWriting::checkWritten() const
{
    // Opens the finished file again: a writer that failed while finishing
    // its header must not pass for a whole file.
    juce::String error;
    const auto written = AudioInput::open (destination, error);
    const auto& input = settings.input;

    if (written == nullptr)
        return "the written file does not read back (" + error + "; is the disk full?)";

    if (written->getLengthInSamples() != input.getLengthInSamples() || written->getNumChannels() != input.getNumChannels()
        || written->getSampleRate() != input.getSampleRate() || written->getBitsPerSample() != settings.output.bitsPerSample)
        return "the written file does not read back as what was written (is the disk full?)";

    return {};
}

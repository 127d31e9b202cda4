// FileWriting: one writing of an output in progress: its writer opened, the audio run in, the file finished and read back.
#pragma once

#include "BlockWriter.h"
#include "CompressedFileWriter.h"
#include "DeliveredMeter.h"
#include "OutputWriting.h"

#include <memory>

/** One writing of an output, made once: open(), run(), finish(). A lossy
    file is decoded and measured as it is written (DeliveredMeter) and may be
    given up at the early check; a lossless one is read back once finished. */
class FileWriting final
{
public:
    FileWriting (const OutputWriting& settings, const juce::File& destination, bool dither,
                 const OutputWriting::Measuring& measuring);

    /** The writer for the destination: an encoder, a file writer, or for a
        writing measured only one that keeps nothing. */
    juce::String open();

    /** The source's audio through its stages into the writer. Empty also when
        the early check gave the encoding up (the caller encodes again). */
    juce::String run (const OutputWriting::Source& source, const ProgressCount::Callback& progress);

    /** Completes the file and reads it back; nothing to do for a writing
        measured only or given up. */
    juce::String finish();

private:
    juce::String openEncoder();
    juce::String openFile();
    juce::int64 inputCheckpoint() const;
    bool measure (BlockPipeline::Chunk& chunk);
    bool consume (BlockPipeline::Chunk& chunk);
    bool givesUpEarly();
    juce::String finishEncoded();
    juce::String checkWritten() const;

    const OutputWriting& settings;
    const juce::File destination;
    const bool dither, measuredOnly;
    const OutputWriting::Measuring measuring;

    // The meter outlives the writer: an encoder may decode on a thread of its
    // own into the meter until it is deleted.
    std::unique_ptr<DeliveredMeter> deliveredMeter;
    std::unique_ptr<juce::AudioFormatWriter> writer;
    CompressedFileWriter* encoder = nullptr;
    std::unique_ptr<BlockWriter> blockWriter;
    std::unique_ptr<ProgressCount> count;
    std::unique_ptr<EarlyCheck::GoingIn> goingIn;
    bool measureApart = false;

    JUCE_DECLARE_NON_COPYABLE (FileWriting)
};

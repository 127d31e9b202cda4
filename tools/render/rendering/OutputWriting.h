// OutputWriting: what every writing of one output shares, and a writing made from chunks of audio.
#pragma once

#include "AudioInput.h"
#include "BlockPipeline.h"
#include "CompressedMetadata.h"
#include "DeliveredLoudness.h"
#include "EarlyCheck.h"
#include "GatedLoudness.h"
#include "LoudnessMeter.h"
#include "OutputFormat.h"
#include "ProgressCount.h"
#include "RenderOptions.h"

#include <vector>

/** What the renderer writes one file with: the parts of the command line and
    of the input that stay the same from one writing to the next. */
struct OutputWriting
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

    /** Where a writing's audio comes from: chunks of `chunkChannels` (the
        audio's first) from `producer`, through `stages`. */
    struct Source
    {
        int chunkChannels;
        BlockPipeline::Producer producer;
        std::vector<BlockPipeline::Step> stages;
        const juce::String& producerError; // set by the producer when it fails
    };

    /** What a writing is measured into, each where given. */
    struct Measuring
    {
        GatedLoudness* meter = nullptr;                 // what goes into the file, as written
        DeliveredLoudness::Result* delivered = nullptr; // a lossy file, decoded as it is written
        EarlyCheck* early = nullptr;                    // a lossy file, given up part-way if it would miss
    };

    /** The source's audio into `destination` in the output format (with
        dither when asked for and the format is integer), measured as
        `measuring` says; an empty destination measures only. On failure
        returns one line: the source's producerError when the producer failed
        and set it. Empty too when the early check gave the encoding up. */
    juce::String write (const Source& source, const juce::File& destination, bool dither,
                        const ProgressCount::Callback& progress, const Measuring& measuring) const;

    /** The input through the chain into `destination`, as it comes out: a
        render without a target. */
    juce::String writeThroughChain (AudioInput& source, const juce::File& destination,
                                    const ProgressCount::Callback& progress, LoudnessMeter* inputMeter,
                                    DeliveredLoudness::Result* delivered) const;
};

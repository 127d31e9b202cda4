/*
 * Renders one input into one output under a copy of the command-line options and turns whatever
 * comes back, or whatever is thrown, into a FileRecord. FileRenderer::render does the work. A
 * callback it invokes once the input is open fills in the input's facts and passes its length to
 * the caller's started callback, and the render's result then supplies status, loudness, gain and
 * codec fields. With a plot folder set, PlotWriter draws from the finished record afterwards.
 * Every exception is caught, so the caller always gets a record with its wall time.
 */
#include "FileJob.h"

#include "PlotWriter.h"

#include <new>

// A std::bad_alloc gives "out of memory"; any other exception gives "failed: " followed by its
// what() text.
juce::String FileJob::describe (const std::exception& e)
{
    // Whatever fails, the user gets one line, not the runtime's two.
    if (dynamic_cast<const std::bad_alloc*> (&e) != nullptr)
        return "out of memory";

    return juce::String ("failed: ") + e.what();
}

FileRecord FileJob::run (const RenderOptions& options, const juce::String& inputPath, const juce::String& outputPath,
                         const FileRenderer::ProgressCallback& progress, const StartedCallback& started)
{
    FileRecord record;
    record.input = inputPath;
    record.output = outputPath;

    // Taken before anything else, so the recorded time covers opening, rendering and plotting, and
    // failed files too.
    const auto startTicks = juce::Time::getHighResolutionTicks();

    try
    {
        auto fileOptions = options;
        fileOptions.inputPath = inputPath;
        fileOptions.outputPath = outputPath;

        const auto result = FileRenderer::render (fileOptions, progress,
                                                  [&record, &started] (const AudioInput& input)
                                                  {
                                                      record.sampleRate = input.getSampleRate();
                                                      record.numChannels = input.getNumChannels();
                                                      record.inputCodec = input.getCodecName();
                                                      record.durationSeconds = (double) input.getLengthInSamples()
                                                                               / input.getSampleRate();

                                                      if (started)
                                                          started (*record.durationSeconds);
                                                  });

        // A result that is not ok but whose output appeared counts as skipped rather than failed.
        record.status = result.ok ? FileRecord::Status::rendered
                        : result.outputAppeared ? FileRecord::Status::skipped
                                                : FileRecord::Status::failed;
        record.error = result.error;
        record.note = result.note;
        record.loudnessBefore = result.inputLoudness;
        record.loudnessAfter = result.outputLoudness;
        record.gainDb = result.gainDb;
        record.limiterReductionDb = result.limiterReductionDb;
        record.outputCodec = result.outputCodec;
        record.bitrateKbps = result.bitrateKbps;
        record.outputSampleRate = result.outputSampleRate;

        // A count of zero leaves encodings empty, so only a render that encoded at least once
        // reports it.
        if (result.encodings > 0)
            record.encodings = result.encodings;

        // Drawn from the finished files; a picture that fails fails the file
        // but leaves its output as written.
        if (record.status == FileRecord::Status::rendered && options.plotFolder.isNotEmpty())
        {
            if (const auto failure = PlotWriter::write (options, record); failure.isNotEmpty())
            {
                record.status = FileRecord::Status::failed;
                record.error = failure;
            }
        }
    }
    catch (const std::exception& e)
    {
        record.status = FileRecord::Status::failed;
        record.error = describe (e);
    }
    catch (...)
    {
        record.status = FileRecord::Status::failed;
        record.error = "failed for an unknown reason";
    }

    // Reached after either catch as well, so a failed file still carries its time.
    record.seconds = juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - startTicks);
    return record;
}

#pragma once

#include "BatchPlan.h"
#include "FileRecord.h"
#include "RenderOptions.h"

#include <vector>

/** Renders the files of a BatchPlan on several threads at once. Each file gets
    its own processor, reader, writer and meters (FileJob); what they share is
    only read, except libebur128's tables, which Ebur128Lock guards. A file that
    fails never stops the others. */
class BatchRunner final
{
public:
    /** How far the batch has come. */
    struct Progress
    {
        int filesDone = 0, filesTotal = 0;
        double audioSecondsDone = 0.0; // of the inputs, done so far
        double fractionDone = 0.0;     // of the work, each file weighted by its size in bytes
        double secondsElapsed = 0.0;
    };

    /** Told what happens, always on the thread that called run(). */
    struct Observer
    {
        virtual ~Observer() = default;

        /** A file has been rendered, or has failed. */
        virtual void fileFinished (const FileRecord& record, const Progress& progress) = 0;

        /** Some five times a second while files are being rendered. */
        virtual void progressed (const Progress& progress) = 0;
    };

    /** Renders the plan's files, at most `numThreads` at a time, and returns a
        record for every entry of the plan, in its order (those not to be
        rendered recorded as skipped or failed, without running). */
    static std::vector<FileRecord> run (const RenderOptions& options, const BatchPlan& plan, int numThreads,
                                        Observer& observer);

    /** The record of a plan entry that is not rendered. */
    static FileRecord recordUnrendered (const BatchPlan::Job& job);
};

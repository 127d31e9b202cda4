#include "BatchRunner.h"

#include "FileJob.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace
{
/** What the worker threads and the observing thread share. */
struct SharedState
{
    explicit SharedState (size_t numFiles)
        : fractions (new std::atomic<double>[numFiles]), durations (new std::atomic<double>[numFiles])
    {
        for (size_t i = 0; i < numFiles; ++i)
        {
            fractions[i] = 0.0;
            durations[i] = 0.0;
        }
    }

    std::atomic<size_t> nextFile { 0 };

    // Each written by the one thread rendering that file, read by the observer.
    std::unique_ptr<std::atomic<double>[]> fractions, durations;

    std::mutex mutex;
    std::condition_variable finishedOne;
    std::vector<size_t> finished; // files done and not yet reported, under `mutex`
};

FileRecord renderOne (const RenderOptions& options, const BatchPlan::Job& job, std::atomic<double>& fraction,
                      std::atomic<double>& duration)
{
    // Threads may create the same sub-folder at once; one that exists is no error.
    std::error_code error;
    std::filesystem::create_directories (job.output.getParentDirectory().getFullPathName().toStdString(), error);

    if (error)
    {
        FileRecord record;
        record.input = job.inputName;
        record.output = job.outputName;
        record.error = "cannot write " + job.outputName + ": its folder cannot be made ("
                       + juce::String (error.message()).toLowerCase() + ")";
        return record;
    }

    // Only this thread writes them: a bar never runs backwards, though a
    // target's later writings start their part of the file over.
    const auto progress = [&fraction] (double done)
    {
        if (done > fraction.load (std::memory_order_relaxed))
            fraction.store (done, std::memory_order_relaxed);
    };

    const auto started = [&duration] (double seconds) { duration.store (seconds, std::memory_order_relaxed); };

    return FileJob::run (options, job.inputName, job.outputName, progress, started);
}
} // namespace

FileRecord BatchRunner::recordUnrendered (const BatchPlan::Job& job)
{
    using Kind = BatchPlan::Job::Kind;

    FileRecord record;
    record.input = job.inputName;
    record.output = job.kind == Kind::outputExists ? job.outputName : juce::String();
    record.status = job.kind == Kind::unreadable ? FileRecord::Status::failed : FileRecord::Status::skipped;
    record.error = job.reason;
    return record;
}

std::vector<FileRecord> BatchRunner::run (const RenderOptions& options, const BatchPlan& plan, int numThreads,
                                          Observer& observer)
{
    std::vector<FileRecord> records (plan.jobs.size());
    std::vector<size_t> toRender; // indices into the plan

    for (size_t i = 0; i < plan.jobs.size(); ++i)
    {
        if (plan.jobs[i].kind == BatchPlan::Job::Kind::render)
            toRender.push_back (i);
        else
            records[i] = recordUnrendered (plan.jobs[i]);
    }

    const auto numFiles = toRender.size();
    SharedState shared (numFiles);

    // Each file gets its share of the threads: with as many files as threads
    // each renders on one, with fewer they read, process and write on several.
    const auto filesAtOnce = (int) juce::jlimit ((size_t) 1, juce::jmax ((size_t) 1, numFiles), (size_t) juce::jmax (1, numThreads));
    auto fileOptions = options;
    fileOptions.jobs = juce::jmax (1, numThreads / filesAtOnce);

    const auto work = [&]
    {
        for (auto file = shared.nextFile++; file < numFiles; file = shared.nextFile++)
        {
            const auto& job = plan.jobs[toRender[file]];
            FileRecord record;

            // FileJob keeps its failures in the record; this catches what
            // could still escape around it (memory running out), since an
            // exception leaving a thread would end the whole run.
            try
            {
                record = renderOne (fileOptions, job, shared.fractions[file], shared.durations[file]);
            }
            catch (const std::exception& e)
            {
                record.input = job.inputName;
                record.output = job.outputName;
                record.error = FileJob::describe (e);
            }

            {
                const std::scoped_lock lock (shared.mutex);
                records[toRender[file]] = std::move (record);
                shared.finished.push_back (file);
            }

            shared.finishedOne.notify_one();
        }
    };

    std::vector<std::thread> threads;

    for (size_t i = 0; i < (size_t) juce::jmax (1, numThreads) && i < numFiles; ++i)
    {
        try
        {
            threads.emplace_back (work);
        }
        catch (const std::system_error&)
        {
            break; // the threads already there do the rest
        }
    }

    if (threads.empty())
        work();

    // The observer's view: which files are finished, and the total size.
    std::vector<bool> done (numFiles, false);
    double totalBytes = 0.0;

    for (const auto index : toRender)
        totalBytes += (double) juce::jmax ((juce::int64) 0, plan.jobs[index].inputBytes);

    const auto start = std::chrono::steady_clock::now();
    Progress progress;
    progress.filesTotal = (int) numFiles;

    const auto update = [&]
    {
        double bytesDone = 0.0, audioDone = 0.0;

        for (size_t file = 0; file < numFiles; ++file)
        {
            const double fraction = done[file] ? 1.0 : shared.fractions[file].load (std::memory_order_relaxed);
            bytesDone += fraction * (double) juce::jmax ((juce::int64) 0, plan.jobs[toRender[file]].inputBytes);
            audioDone += fraction * shared.durations[file].load (std::memory_order_relaxed);
        }

        progress.audioSecondsDone = audioDone;
        progress.fractionDone = totalBytes > 0.0 ? bytesDone / totalBytes
                                                 : (numFiles > 0 ? (double) progress.filesDone / (double) numFiles : 1.0);
        progress.secondsElapsed = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    };

    while (progress.filesDone < (int) numFiles)
    {
        std::vector<size_t> justFinished;

        {
            std::unique_lock lock (shared.mutex);
            shared.finishedOne.wait_for (lock, std::chrono::milliseconds (200), [&] { return ! shared.finished.empty(); });
            justFinished.swap (shared.finished);
        }

        for (const auto file : justFinished)
        {
            done[file] = true;
            ++progress.filesDone;
            update();
            observer.fileFinished (records[toRender[file]], progress);
        }

        update();
        observer.progressed (progress);
    }

    for (auto& thread : threads)
        thread.join();

    return records;
}

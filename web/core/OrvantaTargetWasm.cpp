// The loudness target for the browser: a C interface of numbers over the
// renderer's own target engine (loudness/TargetRun), built into a standalone
// WebAssembly module of its own by scripts/web-build.sh. The chain runs in
// orvanta-core.wasm; its output is fed here a chunk at a time and kept by the
// page (the spool), which this module reads back through one import as often as
// the target needs: nothing that grows with the file is held here but eight
// bytes per 100 ms step for each of a few forecasts, so memory is fixed.
//
// Order of calls: create; for each chunk of the chain's output (chunkFrames
// frames, the last one shorter) write it into spool_buffer (channels 0, 1),
// call spool, then keep every channel of the buffer, the readings last, in the
// page's spool; search; then write until it returns 0, taking each block of the
// file from output; destroy. A lossy file is encoded from what write gives and
// measured decoded: deliver then says whether to write it again (see
// DeliveredTargetSearch), re-aimed, and which writing to keep.

#include "DeliveredTargetSearch.h"
#include "MeasuredWritings.h"
#include "SpoolWriting.h"
#include "TargetRun.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <optional>

#if defined(__EMSCRIPTEN__)
 #include <emscripten/emscripten.h>
 #define ORVANTA_EXPORT EMSCRIPTEN_KEEPALIVE
 #define ORVANTA_IMPORT(name) __attribute__ ((import_module ("env"), import_name (name)))
#else
 #define ORVANTA_EXPORT
 #define ORVANTA_IMPORT(name)
#endif

extern "C"
{
/** The page's spool: numFrames of spool channel `channel` (the audio's, then
    the readings) from frame `firstFrame` into `destination`; 1 when it could,
    0 when not. */
ORVANTA_IMPORT ("orvanta_target_read")
int orvanta_target_read (int handle, int channel, int firstFrame, int numFrames, float* destination);
}

namespace
{
// The renderer's chunk at its default block of 512 (BlockPipeline): the chain's
// output is measured and written in chunks of this length there, and so is here,
// for the same sums in the same order.
constexpr int chunkFrames = 32768;

constexpr int maxRuns = 4;

// Frames are counted in 32 bits across the import: some 12 hours at 48 kHz.
constexpr double longestLength = (double) std::numeric_limits<int>::max();

/** The page's spool, read through the import. */
class PageSpool final : public SpooledAudio
{
public:
    PageSpool (int runHandle, int channels) : handle (runHandle), numChannels (channels) {}

    std::unique_ptr<Reader> openReader (int) const override { return std::make_unique<PageReader> (*this); }

private:
    class PageReader final : public Reader
    {
    public:
        explicit PageReader (const PageSpool& owner) : spool (owner) {}

        bool read (float* const* channels, int numFrames) override
        {
            for (int channel = 0; channel <= spool.numChannels; ++channel)
                if (orvanta_target_read (spool.handle, channel, (int) position, numFrames, channels[channel]) != 1)
                    return false;

            position += numFrames;
            return true;
        }

    private:
        const PageSpool& spool;
        std::int64_t position = 0;
    };

    const int handle;
    const int numChannels;
};

struct Run
{
    Run (int handle, const TargetRun::Format& formatToUse, double targetLufs, double ceilingDbtp)
        : spool (handle, formatToUse.numChannels), format (formatToUse),
          target (format, targetLufs, ceilingDbtp, spool, chunkFrames, nullptr), targetLufs (targetLufs),
          ceilingDbtp (ceilingDbtp), buffers ((size_t) (format.numChannels + 1) * chunkFrames),
          output ((size_t) format.numChannels * chunkFrames)
    {
    }

    float* buffer (int channel) noexcept { return buffers.data() + (size_t) channel * chunkFrames; }

    PageSpool spool;
    const TargetRun::Format format;
    TargetRun target;
    const double targetLufs, ceilingDbtp;
    std::vector<float> buffers; // the chunk fed: the audio's channels, then its readings
    std::vector<float> output;  // a block of the file written
    std::int64_t spooled = 0;

    enum class Stage { spooling, searched, writing, failed } stage = Stage::spooling;
    std::optional<TargetRun::Correction> kept; // nothing when the level is left as it is
    std::optional<TargetRun::Chosen> chosen;
    std::unique_ptr<SpoolWriting> writing;
    std::optional<DeliveredTargetSearch> delivery; // from a lossy file's first encoding on
};

Run* runs[maxRuns] {};

Run* find (int handle) noexcept
{
    return handle >= 0 && handle < maxRuns ? runs[handle] : nullptr;
}

/** Whether what a run of this length needs beyond its buffers can be had: the
    chain's step energies and up to four forecasts of a double per 100 ms step,
    and the buffers of a forecast and a writing made at a time. Taken and given
    back before the run is made, so that it never runs out of memory part-way. */
bool fits (const TargetRun::Format& format)
{
    const auto steps = (double) format.length / (double) GatedLoudness::framesPer100msAt (format.sampleRate);
    const auto bytes = steps * 8.0 * 5.0 + 16.0 * (format.numChannels + 2) * (double) chunkFrames + (1 << 20);
    // Through a volatile, or the compiler drops a malloc freed unused.
    static void* volatile trial = nullptr;
    trial = bytes < (double) std::numeric_limits<std::int32_t>::max() ? std::malloc ((size_t) bytes) : nullptr;
    const bool fitted = trial != nullptr;
    std::free (trial);
    trial = nullptr;
    return fitted;
}
} // namespace

extern "C"
{
/** The frames of each chunk fed to orvanta_target_spool (the last one shorter). */
ORVANTA_EXPORT int orvanta_target_chunk_frames()
{
    return chunkFrames;
}

/** A new target for `length` frames of `numChannels` (1 or 2) at `sampleRate`:
    `targetLufs` (-60 to 0), the true peaks held at `ceilingDbtp` (-20 to 0),
    for a file of `bitsPerSample` (16 or 24, rounded as the renderer writes
    them, with TPDF dither when `dither` is 1) or 32-bit float (0). Its handle,
    or -1 when refused or when it would not fit in memory. */
ORVANTA_EXPORT int orvanta_target_create (double sampleRate, int numChannels, double length, double targetLufs,
                                          double ceilingDbtp, int bitsPerSample, int dither)
{
    if (! (sampleRate >= 8000.0 && sampleRate <= 768000.0) || (numChannels != 1 && numChannels != 2)
        || ! (length >= 0.0 && length <= longestLength) || ! (targetLufs >= -60.0 && targetLufs <= 0.0)
        || ! (ceilingDbtp >= -20.0 && ceilingDbtp <= 0.0) || (bitsPerSample != 0 && bitsPerSample != 16 && bitsPerSample != 24)
        || (dither != 0 && dither != 1))
        return -1;

    int handle = 0;

    while (handle < maxRuns && runs[handle] != nullptr)
        ++handle;

    const TargetRun::Format format { numChannels, sampleRate, (std::int64_t) length, bitsPerSample, dither == 1 };

    if (handle == maxRuns || ! fits (format))
        return -1;

    runs[handle] = new (std::nothrow) Run (handle, format, targetLufs, ceilingDbtp);
    return runs[handle] != nullptr ? handle : -1;
}

/** Frees a run; an unknown handle is ignored. */
ORVANTA_EXPORT void orvanta_target_destroy (int handle)
{
    delete find (handle);

    if (handle >= 0 && handle < maxRuns)
        runs[handle] = nullptr;
}

/** Where a chunk's channel goes (0, 1), and where its readings come out
    (channel numChannels); chunkFrames floats each. Null when refused. */
ORVANTA_EXPORT float* orvanta_target_spool_buffer (int handle, int channel)
{
    auto* run = find (handle);
    return run != nullptr && channel >= 0 && channel <= run->format.numChannels ? run->buffer (channel) : nullptr;
}

/** The next numFrames of the chain's output, in the spool buffer: measured,
    and their readings put after them, all for the page to keep. 0, or -1
    refused (not spooling, more than a chunk or than the length). */
ORVANTA_EXPORT int orvanta_target_spool (int handle, int numFrames)
{
    auto* run = find (handle);

    if (run == nullptr || run->stage != Run::Stage::spooling || numFrames < 0 || numFrames > chunkFrames
        || run->spooled + numFrames > run->format.length)
        return -1;

    const float* channels[2] = { run->buffer (0), run->buffer (run->format.numChannels - 1) };
    run->target.readPeaks (channels, numFrames, run->buffer (run->format.numChannels));
    run->target.spooled (channels, numFrames);
    run->spooled += numFrames;
    return 0;
}

/** Once every frame is spooled: finds the gain, writing the spool (read through
    the import) up to four times to measure it. 1 when the file is brought to
    its target, 0 when it has no loudness to bring (under 400 ms, or silent)
    and will be written as it is, -1 on failure (frames missing, the spool
    unread). */
ORVANTA_EXPORT int orvanta_target_search (int handle)
{
    auto* run = find (handle);

    if (run == nullptr || run->stage != Run::Stage::spooling || run->spooled != run->format.length)
        return -1;

    run->target.finishSpooling();
    run->stage = Run::Stage::failed;

    if (! std::isfinite (run->target.getChainLoudness().getIntegratedLufs()))
    {
        run->stage = Run::Stage::searched;
        return 0;
    }

    MeasuredWritings writings (run->spool, run->format, run->target.getTailReadings(), chunkFrames);
    run->chosen = run->target.search (run->targetLufs, run->ceilingDbtp, writings);

    if (! run->chosen)
        return -1;

    run->kept = run->target.correctionFor ({ run->chosen->gainDb, run->chosen->limitDbtp });
    run->stage = Run::Stage::searched;
    return 1;
}

/** After a search that brought the file to its target: the gain (dB), the
    loudness it reached (LUFS) and the most the limiter took (dB). The chain's
    output's own loudness at any time after the spooling. NaN otherwise. */
ORVANTA_EXPORT double orvanta_target_gain_db (int handle)
{
    auto* run = find (handle);
    return run != nullptr && run->chosen ? run->chosen->gainDb : std::numeric_limits<double>::quiet_NaN();
}

ORVANTA_EXPORT double orvanta_target_reached_lufs (int handle)
{
    auto* run = find (handle);
    return run != nullptr && run->chosen ? run->chosen->reachedLufs : std::numeric_limits<double>::quiet_NaN();
}

ORVANTA_EXPORT double orvanta_target_limiter_reduction_db (int handle)
{
    auto* run = find (handle);
    return run != nullptr && run->chosen && run->chosen->lowestLimiterGain > 0.0
               ? std::max (0.0, -20.0 * std::log10 (run->chosen->lowestLimiterGain))
               : std::numeric_limits<double>::quiet_NaN();
}

ORVANTA_EXPORT double orvanta_target_chain_lufs (int handle)
{
    auto* run = find (handle);
    return run != nullptr ? run->target.getChainLoudness().getIntegratedLufs() : std::numeric_limits<double>::quiet_NaN();
}

/** After the search: the file's next frames, as the renderer writes it, into
    the output buffers; their count (at most chunkFrames), 0 once the whole
    file has come, -1 on failure. */
ORVANTA_EXPORT int orvanta_target_write (int handle)
{
    auto* run = find (handle);

    if (run == nullptr || (run->stage != Run::Stage::searched && run->stage != Run::Stage::writing))
        return -1;

    if (run->stage == Run::Stage::searched)
    {
        run->writing = std::make_unique<SpoolWriting> (run->spool, run->format, run->target.getTailReadings(), run->kept,
                                                       chunkFrames);
        run->stage = Run::Stage::writing;
    }

    const auto frames = run->writing->next();

    for (int channel = 0; channel < run->format.numChannels && frames.count > 0; ++channel)
        std::memcpy (run->output.data() + (size_t) channel * chunkFrames, frames.channels[channel],
                     sizeof (float) * (size_t) frames.count);

    if (frames.count < 0)
        run->stage = Run::Stage::failed;

    return frames.count;
}

/** A lossy file's writing, encoded and decoded: what went into the encoder
    measured `encodedLufs`, the decoded file `deliveredLufs` with its true peak
    at `deliveredTruePeakDbtp`. 1 when it should be encoded again: the gain is
    found anew for the next aim and limiter ceiling, and write starts over from
    the first frame; 0 when done (orvanta_target_delivered_choice says which
    encoding to keep), -1 when refused or a writing failed. */
ORVANTA_EXPORT int orvanta_target_deliver (int handle, double encodedLufs, double deliveredLufs, double deliveredTruePeakDbtp)
{
    auto* run = find (handle);

    if (run == nullptr || ! run->chosen || run->stage != Run::Stage::writing)
        return -1;

    if (! run->delivery)
        run->delivery.emplace (run->targetLufs, run->ceilingDbtp);

    if (! run->delivery->record ({ run->chosen->gainDb, run->chosen->limitDbtp }, encodedLufs, deliveredLufs, deliveredTruePeakDbtp))
        return 0;

    MeasuredWritings writings (run->spool, run->format, run->target.getTailReadings(), chunkFrames);
    run->stage = Run::Stage::failed;
    run->writing.reset();
    run->chosen = run->target.search (run->delivery->nextAimLufs(), run->delivery->nextLimitDbtp(), writings);

    if (! run->chosen)
        return -1;

    run->kept = run->target.correctionFor ({ run->chosen->gainDb, run->chosen->limitDbtp });
    run->stage = Run::Stage::searched;
    return 1;
}

/** After deliver said 0: the encoding to keep, counted from 0; -1 when none. */
ORVANTA_EXPORT int orvanta_target_delivered_choice (int handle)
{
    auto* run = find (handle);
    return run != nullptr && run->delivery ? run->delivery->getChosen() : -1;
}

/** Where orvanta_target_write leaves channel 0 or 1; null when refused. */
ORVANTA_EXPORT float* orvanta_target_output (int handle, int channel)
{
    auto* run = find (handle);
    return run != nullptr && channel >= 0 && channel < run->format.numChannels
               ? run->output.data() + (size_t) channel * chunkFrames
               : nullptr;
}
}

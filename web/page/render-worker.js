// Renders off the main thread, a chunk at a time from the file to the end, so
// that nothing of the length of the recording is held but what a target must
// keep (its spool, on disk for long files):
//   [chain-worker.js: the recording -> its meter and waveform -> the chain]
//   -> the loudness target: spooled, its gain found, written out
//   -> the after meter and waveform (analysis) or the WAV file (download).
// The chain runs in a Worker of its own, a chunk ahead of this one. Posts the
// "before" figures as soon as the recording has been read through, and
// progress as it goes.

import { instantiateTarget, TargetRun } from './loudness-target.js';
import { instantiateMeter, LoudnessMeter } from './loudness-meter.js';
import { WaveformPeaks } from './waveform.js';
import { wavHeader, WavSampleWriter, WAV_FORMATS } from './wav-file.js';
import { DownloadFile } from './download-file.js';

/** Frames read and run through the chain at a time: the target's chunk. */
const CHUNK_FRAMES = 32768;

// With a target the first pass is about half the work, the search (up to four
// more passes over the spool, with no progress of its own) and the writing the rest.
const FIRST_PASS_SHARE = 0.5;
const SEARCH_SHARE = 0.3;

/** The layout of the recording the job reads. */
function describe(source) {
    if (source.compressed)
        return source.compressed;
    return source.file
        ? { numChannels: source.layout.numChannels, length: source.layout.frames, sampleRate: source.layout.sampleRate }
        : { numChannels: source.channels.length, length: source.channels[0].length, sampleRate: source.sampleRate };
}

/** The chain's Worker, started on the job; its chunks come in order through next(). */
function startChain(job) {
    const worker = new Worker(new URL('chain-worker.js', import.meta.url), { type: 'module' });
    const queue = [];
    let wake = null, failure = null;
    const notify = () => {
        wake?.();
        wake = null;
    };
    worker.onmessage = (event) => {
        if (event.data.type === 'error')
            failure = new Error(event.data.message);
        else
            queue.push(event.data);
        notify();
    };
    worker.onerror = (event) => {
        failure = new Error(event.message || 'the chain\'s Worker failed to start');
        notify();
    };
    const { modules, source, mode, measureBefore, peakColumns } = job;
    worker.postMessage({ type: 'start', core: modules.core, meterModule: modules.meter, source, mode,
                         chunkFrames: CHUNK_FRAMES, measureBefore, peakColumns },
                       source.channels?.map((c) => c.buffer) ?? []);
    return {
        async next() {
            while (queue.length === 0 && failure === null)
                await new Promise((resolve) => { wake = resolve; });
            if (failure !== null)
                throw failure;
            return queue.shift();
        },
        giveBack(channels) {
            worker.postMessage({ type: 'give-back', channels }, channels.map((c) => c.buffer));
        },
        stop() {
            worker.terminate();
        },
    };
}

async function runJob(job, post) {
    const { kind, modules, target, wavFormat, peakColumns, spoolOnDisk } = job;
    const { numChannels, length, sampleRate } = describe(job.source);
    const started = performance.now();
    const progress = (fraction, phase) => post({ type: 'progress', fraction, phase });

    const after = kind === 'analysis'
        ? { meter: LoudnessMeter.open(instantiateMeter(modules.meter), sampleRate, numChannels),
            peaks: new WaveformPeaks(peakColumns, length) }
        : null;

    // The download's file: with a target its integer samples come rounded and
    // dithered by the target; without, rounded plainly: as the renderer writes them.
    const format = WAV_FORMATS[wavFormat];
    const bits = format && !format.float ? format.bits : 0;
    let file = null, writer = null;
    if (kind === 'download') {
        const header = wavHeader(sampleRate, numChannels, length, wavFormat);
        file = await DownloadFile.create(header.byteLength + length * numChannels * (format.bits / 8));
        file.write(header);
        writer = new WavSampleWriter(numChannels, wavFormat, { rounded: target !== null });
    }
    // Where the time goes, for the benchmarks.
    const spent = { waiting: 0, spool: 0, search: 0, write: 0, meters: 0, encode: 0, other: 0 };
    let clock = performance.now();
    const lap = (name) => {
        const now = performance.now();
        spent[name] += now - clock;
        clock = now;
    };
    const emit = (channels, count) => {
        lap('write');
        after?.meter?.add(channels, count);
        after?.peaks.add(channels, count);
        lap('meters');
        file?.write(writer.encode(channels, count));
        lap('encode');
    };

    const chain = startChain(job);
    let run = null;
    try {
        if (target)
            run = await TargetRun.open(instantiateTarget(modules.target), {
                sampleRate, numChannels, length, lufs: target.lufs, ceilingDbtp: target.ceilingDbtp, bits, dither: true,
            }, { onDisk: spoolOnDisk });

        const firstShare = run ? FIRST_PASS_SHARE : 1;
        let lastPost = 0;
        lap('other');
        for (let received = 0; received < length;) {
            const chunk = await chain.next();
            lap('waiting');
            if (chunk.type !== 'chunk' || chunk.start !== received)
                throw new Error('the chain\'s Worker lost a chunk');
            if (run) {
                run.spoolChunk(chunk.channels, chunk.count);
                lap('spool');
            } else {
                emit(chunk.channels, chunk.count);
            }
            chain.giveBack(chunk.channels);
            received += chunk.count;
            if (performance.now() - lastPost > 50) {
                progress(firstShare * (received / length), run ? 'spooling' : 'rendering');
                lastPost = performance.now();
            }
        }
        const end = await chain.next();
        if (end.type !== 'end')
            throw new Error('the chain\'s Worker sent more than the recording');
        chain.stop();
        lap('waiting');
        if (end.before)
            post({ type: 'before', ...end.before });

        let targetFigures = null;
        if (run) {
            progress(FIRST_PASS_SHARE, 'searching');
            lap('other');
            const brought = run.search();
            lap('search');
            targetFigures = { brought, ...run.figures(), spooledOnDisk: run.spoolsOnDisk };
            let written = 0;
            for (let count = run.write(); count > 0; count = run.write()) {
                emit(run.output(count), count);
                written += count;
                if (performance.now() - lastPost > 50) {
                    progress(FIRST_PASS_SHARE + SEARCH_SHARE + (1 - FIRST_PASS_SHARE - SEARCH_SHARE) * (written / length), 'writing');
                    lastPost = performance.now();
                }
            }
            if (written !== length)
                throw new Error(`the target wrote ${written} frames of ${length}`);
        }
        lap('write');

        const result = {
            type: 'done', frames: length, jobMs: 0, spent, chainSpent: end.spent, target: targetFigures,
            afterPeaks: after?.peaks.peaks ?? null, afterMeter: after?.meter?.finish() ?? null,
            file: file ? await file.finish() : null,
        };
        result.jobMs = performance.now() - started;
        file = null;
        post(result);
    } finally {
        chain.stop();
        await run?.close();
        await file?.discard();
    }
}

self.onmessage = (event) => {
    const { id } = event.data;
    const post = (message) => self.postMessage({ id, ...message });
    runJob(event.data, post).catch((error) => post({ type: 'error', message: error.message }));
};

// Renders off the main thread, a chunk at a time from the file to the end, so
// that nothing of the length of the recording is held but what a target must
// keep (its spool, on disk for long files):
//   the recording -> [its meter and waveform] -> the chain -> [the loudness
//   target: spooled, its gain found, written out] -> the after meter and
//   waveform (analysis) or the WAV file (download).
// Posts the "before" figures as soon as the recording has been read through,
// and progress as it goes.

import { ChainInstance, instantiateCore } from './orvanta-chain.js';
import { MemorySource, WavFileSource } from './audio-source.js';
import { instantiateTarget, TargetRun } from './loudness-target.js';
import { instantiateMeter, LoudnessMeter } from './loudness-meter.js';
import { WaveformPeaks } from './waveform.js';
import { wavHeader, WavSampleWriter, WAV_FORMATS } from './wav-file.js';
import { DownloadFile } from './download-file.js';

/** Frames read and run through the chain at a time: the target's chunk. */
const CHUNK_FRAMES = 32768;

/** Frames per call into the chain: the calls cost nothing next to the chain
    at this size, and the result never depends on it. */
const RENDER_BLOCK = 8192;

// With a target the first pass is about half the work, the search (up to four
// more passes over the spool, with no progress of its own) and the writing the rest.
const FIRST_PASS_SHARE = 0.5;
const SEARCH_SHARE = 0.3;

function openSource(source) {
    return source.file ? new WavFileSource(source.file, source.layout) : new MemorySource(source.channels, source.sampleRate);
}

/** Runs the chain over a chunk in blocks, into `outputs`. */
function processChunk(chain, input, outputs, count) {
    const numChannels = input.length;
    for (let done = 0; done < count; done += RENDER_BLOCK) {
        const frames = Math.min(RENDER_BLOCK, count - done);
        chain.refreshViews();
        for (let c = 0; c < numChannels; ++c)
            chain.inputs[c].set(input[c].subarray(done, done + frames));
        if (!chain.process(numChannels, frames))
            throw new Error('the Orvanta core refused a block');
        for (let c = 0; c < numChannels; ++c)
            outputs[c].set(chain.outputs[c].subarray(0, frames), done);
    }
}

async function runJob(job, post) {
    const { kind, modules, mode, target, wavFormat, peakColumns, measureBefore, spoolOnDisk } = job;
    const source = openSource(job.source);
    const { numChannels, length, sampleRate } = source;
    const started = performance.now();
    const progress = (fraction, phase) => post({ type: 'progress', fraction, phase });

    const meter = instantiateMeter(modules.meter);
    const before = measureBefore
        ? { meter: LoudnessMeter.open(meter, sampleRate, numChannels), peaks: new WaveformPeaks(peakColumns, length) } : null;
    const after = kind === 'analysis'
        ? { meter: LoudnessMeter.open(meter, sampleRate, numChannels), peaks: new WaveformPeaks(peakColumns, length) } : null;

    // The download's file: with a target its integer samples come rounded and
    // dithered by the target, as the renderer writes them.
    const format = WAV_FORMATS[wavFormat];
    const bits = format && !format.float ? format.bits : 0;
    let file = null, writer = null;
    if (kind === 'download') {
        file = await DownloadFile.create();
        file.write(wavHeader(sampleRate, numChannels, length, wavFormat));
        writer = new WavSampleWriter(numChannels, wavFormat, { rounded: target !== null });
    }
    // Where the time goes, for the benchmarks.
    const spent = { read: 0, chain: 0, spool: 0, search: 0, write: 0, meters: 0, encode: 0, other: 0 };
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

    const chain = new ChainInstance(instantiateCore(modules.core), sampleRate, RENDER_BLOCK);
    let run = null;
    try {
        chain.setMode(mode);
        if (target)
            run = await TargetRun.open(instantiateTarget(modules.target), {
                sampleRate, numChannels, length, lufs: target.lufs, ceilingDbtp: target.ceilingDbtp, bits, dither: true,
            }, { onDisk: spoolOnDisk });

        const outputs = Array.from({ length: numChannels }, () => new Float32Array(CHUNK_FRAMES));
        const firstShare = run ? FIRST_PASS_SHARE : 1;
        let lastPost = 0;
        for (let start = 0; start < length; start += CHUNK_FRAMES) {
            const count = Math.min(CHUNK_FRAMES, length - start);
            lap('other');
            const input = await source.read(start, count);
            lap('read');
            before?.meter?.add(input, count);
            before?.peaks.add(input, count);
            lap('meters');
            processChunk(chain, input, outputs, count);
            lap('chain');
            if (run) {
                run.spoolChunk(outputs, count);
                lap('spool');
            } else {
                emit(outputs, count);
            }
            if (performance.now() - lastPost > 50) {
                progress(firstShare * ((start + count) / length), run ? 'spooling' : 'rendering');
                lastPost = performance.now();
            }
        }
        const firstPassMs = performance.now() - started;

        if (before)
            post({ type: 'before', peaks: before.peaks.peaks, meter: before.meter?.finish() ?? null });

        let searchMs = 0, targetFigures = null;
        if (run) {
            progress(FIRST_PASS_SHARE, 'searching');
            lap('other');
            const brought = run.search();
            lap('search');
            searchMs = spent.search;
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
            type: 'done', frames: length, firstPassMs, searchMs, jobMs: 0, spent, target: targetFigures,
            afterPeaks: after?.peaks.peaks ?? null, afterMeter: after?.meter?.finish() ?? null,
            file: file ? await file.finish() : null,
        };
        result.jobMs = performance.now() - started;
        file = null;
        post(result);
    } finally {
        chain.destroy();
        await run?.close();
        await file?.discard();
    }
}

self.onmessage = (event) => {
    const { id } = event.data;
    const post = (message) => self.postMessage({ id, ...message });
    runJob(event.data, post).catch((error) => post({ type: 'error', message: error.message }));
};

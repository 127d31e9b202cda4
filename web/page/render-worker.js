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
import { LossyEncoder, LOSSY_FORMATS } from './lossy-encoding.js';
import { decodeWhole } from './compressed-source.js';

/** Frames read and run through the chain at a time: the target's chunk. */
const CHUNK_FRAMES = 32768;

// With a target the first pass is about half the work, the search (up to four
// more passes over the spool, with no progress of its own) and the writing the rest.
const FIRST_PASS_SHARE = 0.5;
const SEARCH_SHARE = 0.3;

/** The layout of the recording the job reads. */
function describe(source) {
    if (source.compressed) {
        const { numChannels, frames, sampleRate } = source.compressed;
        return { numChannels, length: frames, sampleRate };
    }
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

/** A meter's figure as a number for the target (n/a as NaN, -inf as -Infinity). */
const figureValue = (value) => (value === null ? NaN : typeof value === 'string' ? Number(value.replace('inf', 'Infinity')) : value);

/** A lossy file as delivered: decoded again as a listener's player would (its
    priming and padding left out) and measured. */
async function measureDelivered(bytes, extension, meterInstance, numChannels, deliveredRate) {
    let meter = null;
    const layout = await decodeWhole(new File([bytes], `delivered.${extension}`), (channels, count) => {
        meter ??= LoudnessMeter.open(meterInstance, deliveredRate, numChannels);
        meter.add(channels, count);
    });
    const figures = meter ? meter.finish() : { integratedLufs: null, truePeakDbtp: null };
    return { frames: layout.frames, sampleRate: layout.sampleRate, lufs: figureValue(figures.integratedLufs),
             truePeakDbtp: figureValue(figures.truePeakDbtp) };
}

async function runJob(job, post) {
    const { kind, modules, target, wavFormat, lossy, peakColumns, spoolOnDisk } = job;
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
    let file = null, writer = null, encoder = null;
    const meterInstance = lossy ? instantiateMeter(modules.meter) : null;
    const openEncoder = () => LossyEncoder.open(lossy.format, { sampleRate, numChannels, length, kbps: lossy.kbps, tags: lossy.tags,
                                                                 chapters: lossy.chapters });
    if (kind === 'download' && lossy) {
        encoder = await openEncoder();
    } else if (kind === 'download') {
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
    let encodedMeter = null; // what goes into the lossy encoder, for the delivered target
    const emit = async (channels, count) => {
        lap('write');
        after?.meter?.add(channels, count);
        after?.peaks.add(channels, count);
        encodedMeter?.add(channels, count);
        lap('meters');
        file?.write(writer.encode(channels, count));
        await encoder?.add(channels, count);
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
            stopIfCancelled();
            const chunk = await chain.next();
            lap('waiting');
            if (chunk.type !== 'chunk' || chunk.start !== received)
                throw new Error('the chain\'s Worker lost a chunk');
            if (run) {
                run.spoolChunk(chunk.channels, chunk.count);
                lap('spool');
            } else {
                await emit(chunk.channels, chunk.count);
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
        let lossyBytes = null;
        if (run) {
            progress(FIRST_PASS_SHARE, 'searching');
            lap('other');
            const brought = run.search();
            lap('search');
            targetFigures = { brought, ...run.figures(), spooledOnDisk: run.spoolsOnDisk };
            // A lossy file is encoded, decoded and measured as delivered, and
            // encoded again, re-aimed, while the encoder moved it off the target.
            const encodings = [];
            for (let again = true; again;) {
                if (encodings.length > 0)
                    encoder = await openEncoder();
                encodedMeter = lossy && brought ? LoudnessMeter.open(meterInstance, sampleRate, numChannels) : null;
                let written = 0;
                for (let count = run.write(); count > 0; count = run.write()) {
                    stopIfCancelled();
                    await emit(run.output(count), count);
                    written += count;
                    if (performance.now() - lastPost > 50) {
                        progress(FIRST_PASS_SHARE + SEARCH_SHARE + (1 - FIRST_PASS_SHARE - SEARCH_SHARE) * (written / length),
                                 encodings.length > 0 ? `encoding again (${encodings.length + 1})` : 'writing');
                        lastPost = performance.now();
                    }
                }
                if (written !== length)
                    throw new Error(`the target wrote ${written} frames of ${length}`);
                if (!encodedMeter)
                    break;
                const bytes = await encoder.finish();
                encoder = null;
                const encodedLufs = figureValue(encodedMeter.finish().integratedLufs);
                encodedMeter = null;
                const deliveredRate = lossy.format === 'opus' ? 48000 : sampleRate;
                stopIfCancelled();
                progress(FIRST_PASS_SHARE + SEARCH_SHARE, 'measuring the encoded file as delivered');
                const delivered = await measureDelivered(bytes, LOSSY_FORMATS[lossy.format].extension, meterInstance,
                                                         numChannels, deliveredRate);
                // Gapless, as the renderer checks it: the file decodes to the recording's length.
                const expected = Math.round(length * deliveredRate / sampleRate);
                if (delivered.frames !== expected)
                    throw new Error(`what was encoded decodes to ${delivered.frames} frames, not ${expected}`);
                encodings.push({ bytes, delivered, figures: run.figures() });
                again = run.deliver(encodedLufs, delivered.lufs, delivered.truePeakDbtp);
            }
            if (encodings.length > 0) {
                const kept = encodings[run.deliveredChoice()];
                lossyBytes = kept.bytes;
                targetFigures = { ...targetFigures, ...kept.figures, reachedLufs: kept.delivered.lufs,
                                  deliveredTruePeakDbtp: kept.delivered.truePeakDbtp, encodings: encodings.length };
            }
        }
        if (encoder) {
            lossyBytes = await encoder.finish();
            encoder = null;
        }
        lap('write');

        const result = {
            type: 'done', frames: length, jobMs: 0, spent, chainSpent: end.spent, target: targetFigures,
            afterPeaks: after?.peaks.peaks ?? null, afterMeter: after?.meter?.finish() ?? null,
            file: file ? await file.finish()
                : lossyBytes ? new Blob([lossyBytes], { type: lossy.format === 'mp3' ? 'audio/mpeg' : 'audio/ogg' }) : null,
        };
        result.jobMs = performance.now() - started;
        file = null;
        post(result);
    } finally {
        chain.stop();
        await run?.close();
        await file?.discard();
        await encoder?.cancel();
    }
}

// Cancel asks the job to stop at its next chunk, so that it goes through its
// own clearing up (the spool, the file being written, the encoder) before it ends.
let cancelled = false;

function stopIfCancelled() {
    if (cancelled)
        throw new DOMException('cancelled', 'AbortError');
}

self.onmessage = (event) => {
    if (event.data.type === 'cancel') {
        cancelled = true;
        return;
    }
    const { id } = event.data;
    const post = (message) => self.postMessage({ id, ...message });
    runJob(event.data, post).catch((error) => post({ type: 'error', message: error.message, cancelled: error.name === 'AbortError' }));
};

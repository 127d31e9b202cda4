// The page: a file in, the chain on the audio thread while it plays, the whole
// file through the chain (and a loudness target) in a Worker for the meters,
// the "after" picture and the download.

import { ModeKnob } from './mode-knob.js';
import { MODE_NAMES, DEFAULT_MODE } from './orvanta-chain.js';
import { readAudioHeader } from './audio-file-header.js';
import { restoreIntegerScale } from './integer-samples.js';
import { drawWaveform } from './waveform.js';
import { WAV_FORMATS } from './wav-file.js';
import { RenderJobs } from './render-jobs.js';
import { readWavLayout } from './audio-source.js';
import { canStream, measureCompressed } from './compressed-source.js';
import { canEncodeAac, LOSSY_FORMATS, parseBitrate, parseTags, TAG_NAMES } from './lossy-encoding.js';
import { parseCustomTarget, targetFor } from './target-choice.js';
import { formatChapterList, parseChapterList } from './chapter-list.js';
import { drawLoudnessCurve } from './loudness-curve.js';

const $ = (id) => document.getElementById(id);
const PEAK_COLUMNS = 1200;
// WAV files whose decoded samples would take more than this play from the file
// (a media element) instead of from memory: about 23 minutes of stereo at 48 kHz.
const DECODED_PLAYBACK_BYTES = 512 * 1024 * 1024;
// A compressed file decoded whole costs several times its samples while the
// browser decodes it: beyond some three minutes of stereo it plays from the file.
const COMPRESSED_PLAYBACK_BYTES = 64 * 1024 * 1024;
const params = new URLSearchParams(location.search);
// Seconds of playback the worklet keeps for the tests to compare; 0 normally.
const captureSeconds = Math.max(0, Number(params.get('capture')) || 0);
// For the tests, the ways of a long file taken by a short one: ?spool=disk keeps
// a target's spool in the browser's file storage, ?playback=stream plays a WAV
// from the file.
const spoolOnDisk = params.get('spool') === 'disk';
const streamedPlayback = params.get('playback') === 'stream';

const page = {
    core: null,          // the compiled WebAssembly.Modules: the chain,
    target: null,        // the loudness target
    meter: null,         // and the loudness meter
    audio: null,         // { name, sampleRate, numChannels, frames, duration, source, buffer, media, channels,
                         //   beforePeaks, afterPeaks, before, after, afterTarget, targetResult }
    mode: DEFAULT_MODE,
    context: null,
    node: null,
    source: null,
    state: 'stopped',    // 'stopped' | 'playing' | 'paused'
    startedAt: 0,        // context time when the source started
    lastRender: null,    // { mode, format, frames, renderMs, xRealTime, bytes }
    fileError: null,     // why the last file was refused, until the next one
};

const status = (text, isError = false) => {
    $('status').textContent = text;
    $('status').classList.toggle('error', isError);
};

const formatTime = (seconds) => {
    const m = Math.floor(seconds / 60);
    const s = seconds - 60 * m;
    return `${m}:${s.toFixed(1).padStart(4, '0')}`;
};

// ---------------------------------------------------------------- the core

async function compileModule(name) {
    const response = await fetch(name);
    if (!response.ok)
        throw new Error(`${name} could not be loaded (HTTP ${response.status}): build it with scripts/web.sh`);
    return WebAssembly.compile(await response.arrayBuffer());
}

async function loadCore() {
    [page.core, page.target, page.meter] = await Promise.all(
        ['orvanta-core.wasm', 'orvanta-target.wasm', 'orvanta-meter.wasm'].map(compileModule));
}

// ---------------------------------------------------------------- the knob

const knob = new ModeKnob($('mode-knob'), {
    names: MODE_NAMES, index: DEFAULT_MODE, defaultIndex: DEFAULT_MODE, labelledBy: 'amount-label',
});

knob.addEventListener('change', (event) => setMode(event.detail.index));

function setMode(index) {
    page.mode = index;
    knob.show(index);
    // Applied by the worklet from its next quantum.
    page.node?.port.postMessage({ type: 'mode', index });
    $('after-mode').textContent = MODE_NAMES[index];
    renderAfterPicture();
}

// ---------------------------------------------------------------- the file

/** Decodes the whole file with the browser, at `sampleRate` when known. */
async function decodeWhole(file, bytes, sampleRate) {
    const decoder = new OfflineAudioContext(1, 1, sampleRate ?? 48000);
    try {
        return await decoder.decodeAudioData(bytes.buffer);
    } catch {
        throw new Error(`${file.name} is not audio this browser can decode`);
    }
}

/** A compressed file, read through once to know its length (nothing of it
    kept); it plays from memory when short, from the file when long, and renders
    from the file. null when it is no container the page reads itself. */
async function openCompressed(file) {
    const layout = await measureCompressed(file, (fraction) => status(`Reading ${file.name}… ${Math.round(100 * fraction)} %`));
    if (!layout)
        return null;
    let buffer = null, channels = null;
    if (layout.frames * layout.numChannels * 4 <= COMPRESSED_PLAYBACK_BYTES && !streamedPlayback) {
        // Only for playback; a browser that plays it but will not decode it whole plays it from the file.
        const bytes = new Uint8Array(await file.arrayBuffer());
        buffer = await decodeWhole(file, bytes, layout.sampleRate).catch(() => null);
        if (buffer) {
            // Played on the renderer's grid too (a FLAC's integers).
            channels = Array.from({ length: buffer.numberOfChannels }, (_, c) => buffer.getChannelData(c));
            const header = readAudioHeader(bytes);
            if (header.integerBits !== null)
                restoreIntegerScale(channels, header.integerBits);
        }
    }
    return {
        sampleRate: layout.sampleRate, numChannels: layout.numChannels, frames: layout.frames, rateFromHeader: true,
        source: { file, compressed: layout }, buffer, channels,
        media: buffer ? null : { url: URL.createObjectURL(file), element: null, node: null },
    };
}

async function openFile(file) {
    if (!file)
        return;
    stop();
    jobs.cancel('analysis');
    status(`Reading ${file.name}…`);
    $('file-info').textContent = file.name;
    releaseAudio();

    try {
        // A WAV file is read by the Worker straight from disk; the browser
        // decodes it only to play it, and only when it is not long.
        const layout = await readWavLayout(file);
        let audio;
        if (layout) {
            if (layout.frames === 0)
                throw new Error(`${file.name} holds no audio`);
            const decodedBytes = layout.frames * layout.numChannels * 4;
            const buffer = decodedBytes <= DECODED_PLAYBACK_BYTES && !streamedPlayback
                ? await decodeWhole(file, new Uint8Array(await file.arrayBuffer()), layout.sampleRate) : null;
            audio = {
                sampleRate: layout.sampleRate, numChannels: layout.numChannels, frames: layout.frames, rateFromHeader: true,
                source: { file, layout }, buffer, channels: null,
                media: buffer ? null : { url: URL.createObjectURL(file), element: null, node: null },
            };
        } else if (canStream()) {
            audio = await openCompressed(file);
        }
        if (!audio) {
            const bytes = new Uint8Array(await file.arrayBuffer());
            const header = readAudioHeader(bytes);
            // Decoding at the file's own rate: nothing resampled before the chain.
            const buffer = await decodeWhole(file, bytes, header.sampleRate);
            if (buffer.numberOfChannels > 2)
                throw new Error(`${file.name} has ${buffer.numberOfChannels} channels; Orvanta takes mono or stereo`);
            if (buffer.length === 0)
                throw new Error(`${file.name} holds no audio`);
            const channels = Array.from({ length: buffer.numberOfChannels }, (_, c) => buffer.getChannelData(c));
            // On the renderer's grid, so that downloads match it sample for sample.
            if (header.integerBits !== null)
                restoreIntegerScale(channels, header.integerBits);
            audio = {
                sampleRate: buffer.sampleRate, numChannels: channels.length, frames: buffer.length,
                rateFromHeader: header.sampleRate !== null, source: null, buffer, channels, media: null, decodedWhole: true,
            };
        }
        page.audio = {
            ...audio, name: file.name, duration: audio.frames / audio.sampleRate,
            beforePeaks: null, afterPeaks: null, before: null, after: null, afterTarget: null, targetResult: null,
        };

        const layoutName = page.audio.numChannels === 1 ? 'mono' : 'stereo';
        const rateNote = page.audio.rateFromHeader ? '' : ' (resampled by the browser: the file\'s own rate could not be read)';
        $('file-info').textContent =
            `${file.name}: ${layoutName}, ${page.audio.sampleRate} Hz${rateNote}, ${formatTime(page.audio.duration)}`;
        page.fileError = null;
        formatChanged();
        // The file's own tags and chapters, to carry over into a lossy download (editable).
        for (const name of TAG_NAMES)
            $(`tag-${name}`).value = audio.source?.compressed?.tags?.[name] ?? '';
        $('chapters').value = formatChapterList(audio.source?.compressed?.chapters ?? []);
        // Without WebCodecs a compressed file can only be decoded whole.
        status(audio.decodedWhole && !canStream()
            ? 'This browser decodes the file whole into memory (no WebCodecs): about 1.4 GB an hour of stereo.' : '');
        $('play-button').disabled = false;
        $('stop-button').disabled = false;
        $('download-button').disabled = false;
        updateClock();
        drawPictures();
        showMeters();
        renderAfterPicture();
    } catch (error) {
        page.audio = null;
        showMeters();
        $('play-button').disabled = true;
        $('stop-button').disabled = true;
        $('download-button').disabled = true;
        $('file-info').textContent = 'No file loaded.';
        drawPictures();
        // Stays until the next file, whatever else is changed meanwhile.
        page.fileError = error.message;
        status(error.message, true);
    }
}

/** The source the Worker reads: the file itself, or copies of the decoded
    channels (the Worker takes them over, the page keeps its own). */
function jobSource(audio) {
    return audio.source ?? { channels: audio.channels.map((c) => c.slice()), sampleRate: audio.sampleRate };
}

function releaseAudio() {
    const media = page.audio?.media;
    if (media) {
        media.element?.pause();
        media.node?.disconnect();
        URL.revokeObjectURL(media.url);
    }
}

$('file-input').addEventListener('change', (event) => openFile(event.target.files[0]));

const dropZone = $('drop-zone');
for (const name of ['dragenter', 'dragover'])
    document.addEventListener(name, (event) => {
        event.preventDefault();
        dropZone.classList.add('dragging');
    });
for (const name of ['dragleave', 'drop'])
    document.addEventListener(name, (event) => {
        event.preventDefault();
        dropZone.classList.remove('dragging');
    });
document.addEventListener('drop', (event) => openFile(event.dataTransfer?.files[0]));

// ---------------------------------------------------------------- playback

async function ensureContext(sampleRate) {
    if (page.context && page.context.sampleRate === sampleRate)
        return;
    if (page.context)
        await page.context.close();

    // The context runs at the file's rate; the browser converts only for the speakers.
    const context = new AudioContext({ sampleRate, latencyHint: 'playback' });
    await context.audioWorklet.addModule('orvanta-processor.js');
    const node = new AudioWorkletNode(context, 'orvanta-processor', {
        numberOfInputs: 1,
        numberOfOutputs: 1,
        outputChannelCount: [2],
        channelCount: 2,
        channelCountMode: 'clamped-max',
        channelInterpretation: 'speakers',
        processorOptions: { module: page.core, mode: page.mode, captureFrames: Math.round(captureSeconds * sampleRate) },
    });
    node.onprocessorerror = () => status('The audio processor stopped with an error; reload the page.', true);
    node.connect(context.destination);
    page.context = context;
    page.node = node;
}

async function play() {
    if (!page.audio || !page.core)
        return;
    const media = page.audio.media;
    if (page.state === 'playing') {
        // Pausing holds the whole graph, chain state included: resuming continues seamlessly.
        media?.element.pause();
        await page.context.suspend();
        page.state = 'paused';
        updateTransport();
        return;
    }
    if (page.state === 'paused') {
        await page.context.resume();
        await media?.element.play();
        page.state = 'playing';
        updateTransport();
        animate();
        return;
    }

    await ensureContext(page.audio.sampleRate);
    await page.context.resume();
    if (media) {
        // A long file plays from disk, decoded as it goes; an element belongs
        // to the context it was first connected to.
        if (media.context !== page.context) {
            media.element = new Audio(media.url);
            media.node = new MediaElementAudioSourceNode(page.context, { mediaElement: media.element });
            media.context = page.context;
        }
        const audio = page.audio;
        media.element.onended = () => {
            if (page.audio === audio && page.state === 'playing')
                stop();
        };
        media.node.connect(page.node);
        media.element.currentTime = 0;
        page.source = media;
        await media.element.play();
    } else {
        const source = new AudioBufferSourceNode(page.context, { buffer: page.audio.buffer });
        source.connect(page.node);
        source.onended = () => {
            if (page.source === source)
                stop();
        };
        page.source = source;
        source.start();
    }
    page.startedAt = page.context.currentTime;
    page.state = 'playing';
    updateTransport();
    animate();
}

function stop() {
    const source = page.source;
    page.source = null;
    if (source?.element) {
        source.element.onended = null;
        source.element.pause();
        source.element.currentTime = 0;
        source.node.disconnect();
    } else if (source) {
        source.onended = null;
        try {
            source.stop();
        } catch {
            // never started: nothing to stop
        }
        source.disconnect();
    }
    // A paused context must run again so that the worklet sees the source gone.
    if (page.state === 'paused')
        page.context.resume();
    page.state = 'stopped';
    updateTransport();
    updateClock();
    drawPictures();
}

function position() {
    if (!page.audio || page.state === 'stopped' || !page.context)
        return 0;
    const media = page.audio.media;
    const played = media?.element ? media.element.currentTime : page.context.currentTime - page.startedAt;
    return Math.min(page.audio.duration, played);
}

function updateTransport() {
    $('play-button').textContent = { playing: 'Pause', paused: 'Resume', stopped: 'Play' }[page.state];
    $('play-button').setAttribute('aria-pressed', String(page.state === 'playing'));
}

function updateClock() {
    const total = page.audio ? page.audio.duration : 0;
    $('clock').textContent = `${formatTime(position())} / ${formatTime(total)}`;
}

function animate() {
    if (page.state !== 'playing')
        return;
    updateClock();
    drawPictures();
    requestAnimationFrame(animate);
}

$('play-button').addEventListener('click', () => play().catch((error) => status(error.message, true)));
$('stop-button').addEventListener('click', stop);

// ---------------------------------------------------------------- pictures and renders

const jobs = new RenderJobs(new URL('render-worker.js', import.meta.url));

function drawPictures() {
    const progress = page.audio ? position() / page.audio.duration : 0;
    drawWaveform($('before-wave'), page.audio?.beforePeaks, { colour: '#8a8a8a', playedColour: '#c8c8c8', progress });
    drawWaveform($('after-wave'), page.audio?.afterPeaks, { colour: '#9a9a9a', playedColour: '#f0f0f0', progress });
}

// ---------------------------------------------------------------- the target

/** The target chosen: { choice } (null for off), or { error } for a custom
    value the renderer would refuse. */
function chosenTarget() {
    const value = $('target-select').value;
    if (value === 'off')
        return { choice: null };
    if (value === 'custom') {
        const parsed = parseCustomTarget($('target-lufs').value, $('target-ceiling').value);
        return parsed.error ? parsed : { choice: parsed };
    }
    return { choice: { preset: value } };
}

function targetLabel(target) {
    return `${String(target.lufs).replace('-', '−')} LUFS`;
}

function targetChanged() {
    $('custom-target').hidden = $('target-select').value !== 'custom';
    const { error } = chosenTarget();
    if (error) {
        status(error, true);
        return;
    }
    // A target's complaint goes once the value is good; a file's refusal stays.
    if (page.fileError)
        status(page.fileError, true);
    else if ($('status').classList.contains('error'))
        status('');
    renderAfterPicture();
}

$('target-select').addEventListener('change', targetChanged);
for (const id of ['target-lufs', 'target-ceiling'])
    $(id).addEventListener('change', targetChanged);

// ---------------------------------------------------------------- meters, pictures and renders

function renderJob(kind, { wavFormat = null, lossy = null, target }, onProgress, onBefore) {
    const audio = page.audio;
    return jobs.run(kind, {
        modules: { core: page.core, target: page.target, meter: page.meter },
        source: jobSource(audio),
        mode: page.mode,
        target,
        wavFormat,
        lossy,
        peakColumns: PEAK_COLUMNS,
        measureBefore: kind === 'analysis' && audio.before === null,
        spoolOnDisk,
    }, onProgress, onBefore);
}

const METER_FIELDS = [['integrated', 'integratedLufs', 'LUFS'], ['range', 'loudnessRangeLu', 'LU'],
                      ['true-peak', 'truePeakDbtp', 'dBTP'], ['sample-peak', 'samplePeakDbfs', 'dBFS'],
                      ['max-momentary', 'maxMomentaryLufs', 'LUFS'], ['max-short-term', 'maxShortTermLufs', 'LUFS']];

/** A figure as the renderer's table prints it: two decimals (one decimal
    would round a figure on either side of --analyze's), n/a, -inf, never -0.00. */
function meterText(value, unit) {
    if (value === null || value === undefined)
        return 'n/a';
    if (typeof value === 'string')
        return `${value.replace('-', '−')} ${unit}`;
    return `${value.toFixed(2).replace(/^-(0\.00)$/, '$1').replace('-', '−')} ${unit}`;
}

function showMeters() {
    const audio = page.audio;
    for (const [id, field, unit] of METER_FIELDS) {
        $(`before-${id}`).textContent = audio?.before ? meterText(audio.before[field], unit) : '–';
        $(`after-${id}`).textContent = audio?.after ? meterText(audio.after[field], unit) : '–';
    }
    const result = audio?.targetResult;
    $('target-note').textContent = !audio?.afterTarget ? ''
        : result?.brought ? `Gain ${result.gainDb >= 0 ? '+' : '−'}${Math.abs(result.gainDb).toFixed(1)} dB`
                            + (result.limiterReductionDb > 0.05 ? `, limiter at most −${result.limiterReductionDb.toFixed(1)} dB` : '')
        : 'Too short or silent to measure: left at its level.';
    drawCurve();
}

function drawCurve() {
    const audio = page.audio;
    drawLoudnessCurve($('loudness-curve'), {
        before: audio?.before ?? null, after: audio?.after ?? null,
        targetLufs: audio?.afterTarget?.lufs ?? null, duration: audio?.duration ?? 0,
    });
}

async function renderAfterPicture() {
    const audio = page.audio;
    if (!audio || !page.core)
        return;
    const { choice, error } = chosenTarget();
    if (error)
        return;
    const target = targetFor(choice, audio.numChannels);
    const bar = $('analysis-progress');
    $('after-busy').textContent = 'measuring…';
    bar.hidden = false;
    bar.value = 0;
    audio.after = null;
    audio.afterPeaks = null;
    showMeters();
    drawPictures();
    try {
        const result = await renderJob('analysis', { target }, (fraction) => { bar.value = fraction; }, (before) => {
            if (page.audio !== audio)
                return;
            audio.before = before.meter;
            audio.beforePeaks = before.peaks;
            showMeters();
            drawPictures();
        });
        if (page.audio !== audio)
            return;
        audio.afterPeaks = result.afterPeaks;
        audio.after = result.afterMeter;
        audio.afterTarget = target;
        audio.targetResult = result.target;
        $('after-busy').textContent = '';
        bar.hidden = true;
        showMeters();
        drawPictures();
    } catch (error) {
        if (error.name !== 'AbortError') {
            $('after-busy').textContent = '';
            bar.hidden = true;
            status(error.message, true);
        }
    }
}

for (const [name, format] of [...Object.entries(WAV_FORMATS).map(([n, f]) => [n, { ...f, label: `WAV, ${f.label}` }]),
                               ...Object.entries(LOSSY_FORMATS)]) {
    const option = document.createElement('option');
    option.value = name;
    option.textContent = format.label;
    $('format-select').appendChild(option);
}

/** The bit rate field shows for lossy formats, its default the renderer's for the file's channels. */
function formatChanged() {
    const lossy = LOSSY_FORMATS[$('format-select').value];
    $('bitrate-field').hidden = !lossy;
    $('tags').hidden = !lossy;
    if (lossy) {
        const mono = page.audio?.numChannels === 1;
        $('bitrate').placeholder = String(mono ? lossy.monoKbps : lossy.stereoKbps);
    }
}
$('format-select').addEventListener('change', formatChanged);

// Said instead of offering M4A where the browser has no AAC encoder.
canEncodeAac().then((can) => {
    $('aac-note').hidden = can;
});

async function download() {
    const audio = page.audio;
    if (!audio)
        return;
    const { choice, error } = chosenTarget();
    if (error) {
        status(error, true);
        return;
    }
    const target = targetFor(choice, audio.numChannels);
    const format = $('format-select').value;
    let lossy = null;
    if (LOSSY_FORMATS[format]) {
        const bitrate = parseBitrate(format, $('bitrate').value, audio.numChannels);
        if (bitrate.error) {
            status(bitrate.error, true);
            return;
        }
        const tags = parseTags(Object.fromEntries(TAG_NAMES.map((name) => [name, $(`tag-${name}`).value])));
        if (tags.error) {
            status(tags.error, true);
            return;
        }
        // Refused as the renderer refuses a --chapters file, and a chapter that
        // would start after the recording has ended.
        const chapters = parseChapterList($('chapters').value, Math.round(audio.frames / audio.sampleRate * 1000));
        if (chapters.error) {
            status(chapters.error, true);
            return;
        }
        lossy = { format, kbps: bitrate.kbps, tags: tags.tags, chapters: chapters.chapters };
    }
    const mode = page.mode;
    const bar = $('download-progress');
    bar.hidden = false;
    bar.value = 0;
    $('download-button').disabled = true;
    status(`Rendering ${audio.name} in ${MODE_NAMES[mode]}${target ? ` at ${targetLabel(target)}` : ''}…`);

    try {
        const started = performance.now();
        $('cancel-button').hidden = false;
        const doing = $('status').textContent.replace(/…$/, '');
        const result = await renderJob('download', { wavFormat: lossy ? null : format, lossy, target }, (fraction, phase) => {
            bar.value = fraction;
            status(`${doing}: ${phase}, ${Math.round(100 * fraction)} %`);
        });
        const base = audio.name.replace(/\.[^.]*$/, '');
        const link = document.createElement('a');
        link.href = URL.createObjectURL(result.file);
        const extension = lossy ? LOSSY_FORMATS[lossy.format].extension : 'wav';
        link.download = `${base} (Orvanta ${MODE_NAMES[mode]}${target ? ` at ${targetLabel(target)}` : ''}).${extension}`;
        document.body.appendChild(link);
        link.click();
        link.remove();
        setTimeout(() => URL.revokeObjectURL(link.href), 60000);

        const jobMs = performance.now() - started;
        const xRealTime = audio.duration / (jobMs / 1000);
        // For the benchmarks: where the time went, in the Workers and in all.
        page.lastRender = { mode: MODE_NAMES[mode], format, lossy, target, frames: result.frames, workerMs: result.jobMs,
                            spent: result.spent, chainSpent: result.chainSpent, jobMs, xRealTime, bytes: result.file.size,
                            targetResult: result.target };
        const reached = result.target?.brought
            ? `, ${result.target.reachedLufs.toFixed(1).replace('-', '−')} LUFS${lossy ? ' as delivered' : ''}` : '';
        const unmeasured = target && !result.target?.brought ? ' (too short or silent to measure: level left as it was)' : '';
        status(`Saved ${link.download}${reached}${unmeasured}: rendered at ${Math.round(xRealTime)} × real time.`);
    } catch (error) {
        if (cancelling)
            status('Cancelled: nothing was saved.');
        else if (error.name !== 'AbortError')
            status(`The render failed: ${error.message}`, true);
    } finally {
        cancelling = false;
        bar.hidden = true;
        $('cancel-button').hidden = true;
        $('download-button').disabled = !page.audio;
    }
}

$('download-button').addEventListener('click', download);
let cancelling = false;
$('cancel-button').addEventListener('click', () => {
    cancelling = true;
    jobs.stop('download');
});
window.addEventListener('resize', () => {
    drawPictures();
    drawCurve();
});

// ---------------------------------------------------------------- start

/** For the tests: the page's state and the worklet's counters. */
window.orvanta = {
    page,
    knob,
    stats() {
        return askWorklet('stats');
    },
    capture() {
        return askWorklet('capture');
    },
};

function askWorklet(type) {
    return new Promise((resolve, reject) => {
        if (!page.node)
            return reject(new Error('nothing has played yet'));
        const port = page.node.port;
        const previous = port.onmessage;
        port.onmessage = (event) => {
            if (event.data.type !== type)
                return;
            port.onmessage = previous;
            resolve(event.data);
        };
        port.postMessage({ type });
    });
}

drawPictures();
showMeters();
loadCore().then(() => {
    document.documentElement.dataset.ready = 'true';
}).catch((error) => status(error.message, true));

// Offline use: a service worker keeps the page's own files.
if ('serviceWorker' in navigator && !params.has('no-offline'))
    navigator.serviceWorker.register('sw.js').catch(() => {});

// The page: a file in, the chain on the audio thread while it plays, the whole
// file through the chain in a Worker for the "after" picture and the download.

import { ModeKnob } from './mode-knob.js';
import { MODE_NAMES, DEFAULT_MODE } from './orvanta-chain.js';
import { readAudioHeader } from './audio-file-header.js';
import { restoreIntegerScale } from './integer-samples.js';
import { drawWaveform, waveformPeaks } from './waveform.js';
import { WAV_FORMATS } from './wav-file.js';
import { RenderJobs } from './render-jobs.js';

const $ = (id) => document.getElementById(id);
const PEAK_COLUMNS = 1200;
const params = new URLSearchParams(location.search);
// Seconds of playback the worklet keeps for the tests to compare; 0 normally.
const captureSeconds = Math.max(0, Number(params.get('capture')) || 0);

const page = {
    core: null,          // the compiled WebAssembly.Module
    audio: null,         // { name, sampleRate, rateFromHeader, buffer, channels, beforePeaks, afterPeaks }
    mode: DEFAULT_MODE,
    context: null,
    node: null,
    source: null,
    state: 'stopped',    // 'stopped' | 'playing' | 'paused'
    startedAt: 0,        // context time when the source started
    lastRender: null,    // { mode, format, frames, renderMs, xRealTime, bytes }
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

async function loadCore() {
    const response = await fetch('orvanta-core.wasm');
    if (!response.ok)
        throw new Error(`orvanta-core.wasm could not be loaded (HTTP ${response.status}): build it with scripts/web.sh`);
    page.core = await WebAssembly.compile(await response.arrayBuffer());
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

async function openFile(file) {
    if (!file)
        return;
    stop();
    status(`Reading ${file.name}…`);
    $('file-info').textContent = file.name;

    try {
        const bytes = new Uint8Array(await file.arrayBuffer());
        const header = readAudioHeader(bytes);
        const headerRate = header.sampleRate;
        // Decoding at the file's own rate: nothing resampled before the chain.
        const decoder = new OfflineAudioContext(1, 1, headerRate ?? 48000);
        let buffer;
        try {
            buffer = await decoder.decodeAudioData(bytes.buffer);
        } catch {
            throw new Error(`${file.name} is not audio this browser can decode`);
        }
        if (buffer.numberOfChannels > 2)
            throw new Error(`${file.name} has ${buffer.numberOfChannels} channels; Orvanta takes mono or stereo`);
        if (buffer.length === 0)
            throw new Error(`${file.name} holds no audio`);

        const channels = Array.from({ length: buffer.numberOfChannels }, (_, c) => buffer.getChannelData(c));
        // On the renderer's grid, so that downloads match it sample for sample.
        if (header.integerBits !== null)
            restoreIntegerScale(channels, header.integerBits);
        page.audio = {
            name: file.name, sampleRate: buffer.sampleRate, rateFromHeader: headerRate !== null, buffer, channels,
            beforePeaks: waveformPeaks(channels, PEAK_COLUMNS), afterPeaks: null,
        };

        const layout = buffer.numberOfChannels === 1 ? 'mono' : 'stereo';
        const rateNote = headerRate !== null ? '' : ' (resampled by the browser: the file\'s own rate could not be read)';
        $('file-info').textContent =
            `${file.name}: ${layout}, ${buffer.sampleRate} Hz${rateNote}, ${formatTime(buffer.duration)}`;
        status('');
        $('play-button').disabled = false;
        $('stop-button').disabled = false;
        $('download-button').disabled = false;
        updateClock();
        drawPictures();
        renderAfterPicture();
    } catch (error) {
        page.audio = null;
        $('play-button').disabled = true;
        $('stop-button').disabled = true;
        $('download-button').disabled = true;
        $('file-info').textContent = 'No file loaded.';
        drawPictures();
        status(error.message, true);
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
    if (page.state === 'playing') {
        // Pausing holds the whole graph, chain state included: resuming continues seamlessly.
        await page.context.suspend();
        page.state = 'paused';
        updateTransport();
        return;
    }
    if (page.state === 'paused') {
        await page.context.resume();
        page.state = 'playing';
        updateTransport();
        animate();
        return;
    }

    await ensureContext(page.audio.sampleRate);
    await page.context.resume();
    const source = new AudioBufferSourceNode(page.context, { buffer: page.audio.buffer });
    source.connect(page.node);
    source.onended = () => {
        if (page.source === source)
            stop();
    };
    page.source = source;
    source.start();
    page.startedAt = page.context.currentTime;
    page.state = 'playing';
    updateTransport();
    animate();
}

function stop() {
    const source = page.source;
    page.source = null;
    if (source) {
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
    return Math.min(page.audio.buffer.duration, page.context.currentTime - page.startedAt);
}

function updateTransport() {
    $('play-button').textContent = { playing: 'Pause', paused: 'Resume', stopped: 'Play' }[page.state];
    $('play-button').setAttribute('aria-pressed', String(page.state === 'playing'));
}

function updateClock() {
    const total = page.audio ? page.audio.buffer.duration : 0;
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
    const progress = page.audio ? position() / page.audio.buffer.duration : 0;
    drawWaveform($('before-wave'), page.audio?.beforePeaks, { colour: '#8a8a8a', playedColour: '#c8c8c8', progress });
    drawWaveform($('after-wave'), page.audio?.afterPeaks, { colour: '#9a9a9a', playedColour: '#f0f0f0', progress });
}

function renderJob(kind, wavFormat, onProgress) {
    const audio = page.audio;
    return jobs.run(kind, {
        module: page.core,
        sampleRate: audio.sampleRate,
        // Copies: the worker takes them over, the page keeps its own.
        channels: audio.channels.map((c) => c.slice()),
        mode: page.mode,
        wavFormat,
        peakColumns: PEAK_COLUMNS,
    }, onProgress);
}

async function renderAfterPicture() {
    const audio = page.audio;
    if (!audio || !page.core)
        return;
    $('after-busy').textContent = 'rendering…';
    try {
        const result = await renderJob('picture', null, () => {});
        if (page.audio !== audio)
            return;
        audio.afterPeaks = result.peaks;
        $('after-busy').textContent = '';
        drawPictures();
    } catch (error) {
        if (error.name !== 'AbortError') {
            $('after-busy').textContent = '';
            status(error.message, true);
        }
    }
}

for (const [name, format] of Object.entries(WAV_FORMATS)) {
    const option = document.createElement('option');
    option.value = name;
    option.textContent = format.label;
    $('format-select').appendChild(option);
}

async function download() {
    const audio = page.audio;
    if (!audio)
        return;
    const format = $('format-select').value;
    const mode = page.mode;
    const bar = $('download-progress');
    bar.hidden = false;
    bar.value = 0;
    $('download-button').disabled = true;
    status(`Rendering ${audio.name} in ${MODE_NAMES[mode]}…`);

    try {
        const started = performance.now();
        const result = await renderJob('download', format, (fraction) => { bar.value = fraction; });
        const seconds = audio.buffer.duration;
        const xRealTime = seconds / (result.renderMs / 1000);
        page.lastRender = { mode: MODE_NAMES[mode], format, frames: result.frames, renderMs: result.renderMs,
                            encodeMs: result.encodeMs, jobMs: performance.now() - started, xRealTime,
                            bytes: result.wav.byteLength };

        const base = audio.name.replace(/\.[^.]*$/, '');
        const link = document.createElement('a');
        link.href = URL.createObjectURL(new Blob([result.wav], { type: 'audio/wav' }));
        link.download = `${base} (Orvanta ${MODE_NAMES[mode]}).wav`;
        document.body.appendChild(link);
        link.click();
        link.remove();
        setTimeout(() => URL.revokeObjectURL(link.href), 60000);

        status(`Saved ${link.download}: the chain ran at ${Math.round(xRealTime)} × real time.`);
    } catch (error) {
        if (error.name !== 'AbortError')
            status(`The render failed: ${error.message}`, true);
    } finally {
        bar.hidden = true;
        $('download-button').disabled = !page.audio;
    }
}

$('download-button').addEventListener('click', download);
window.addEventListener('resize', drawPictures);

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
loadCore().then(() => {
    document.documentElement.dataset.ready = 'true';
}).catch((error) => status(error.message, true));

// Offline use: a service worker keeps the page's own files.
if ('serviceWorker' in navigator && !params.has('no-offline'))
    navigator.serviceWorker.register('sw.js').catch(() => {});

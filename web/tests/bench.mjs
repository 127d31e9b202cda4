// Speed of the page in headless Chromium (a measurement, not a test):
//   1. the AudioWorklet's cost per 128-frame quantum, as a share of the 2.67 ms
//      a quantum lasts at 48 kHz: 60 s of audio through the page's processor in
//      an OfflineAudioContext (which renders as fast as it can), less the same
//      graph with a processor that only copies;
//   2. the download's render, × real time: the page's own download path on a
//      5-minute stereo file (the bundled sample over and over).
// Usage (from web/): node tests/bench.mjs

import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { execFileSync } from 'node:child_process';
import { startBrowser, openPage, loadFile, REPO } from './browser.mjs';
import { BLANK_PAGE } from './static-server.mjs';
import { encodeWav } from '../page/wav-file.js';
import { readWav } from './wav-reader.mjs';
import { rendererPath } from './reference-renders.mjs';

const folder = mkdtempSync(join(tmpdir(), 'orvanta-bench-'));
const session = await startBrowser();

try {
    // 1. The worklet, on a page of the same origin without the page's
    // Content Security Policy, so that the copying processor can come from a blob.
    const page = await session.browser.newPage();
    await page.goto(`${session.server.origin}${BLANK_PAGE}`);
    const worklet = await page.evaluate(async () => {
        const rate = 48000, seconds = 60, frames = rate * seconds;
        const module = await WebAssembly.compile(await (await fetch('/orvanta-core.wasm')).arrayBuffer());
        const copying = URL.createObjectURL(new Blob([`
            registerProcessor('copying', class extends AudioWorkletProcessor {
                process(inputs, outputs) {
                    const input = inputs[0], output = outputs[0];
                    for (let c = 0; c < input.length && c < output.length; ++c) output[c].set(input[c]);
                    return true;
                }
            });`], { type: 'text/javascript' }));

        async function run(name, mode) {
            const context = new OfflineAudioContext(2, frames, rate);
            await context.audioWorklet.addModule(name === 'orvanta' ? '/orvanta-processor.js' : copying);
            const noise = context.createBuffer(2, rate, rate);
            for (let c = 0; c < 2; ++c)
                noise.getChannelData(c).forEach((_, i, a) => { a[i] = (Math.random() * 2 - 1) * 0.3; });
            const source = new AudioBufferSourceNode(context, { buffer: noise, loop: true });
            const node = name === 'orvanta'
                ? new AudioWorkletNode(context, 'orvanta-processor', { outputChannelCount: [2], processorOptions: { module, mode } })
                : new AudioWorkletNode(context, 'copying', { outputChannelCount: [2] });
            source.connect(node).connect(context.destination);
            source.start();
            const started = performance.now();
            await context.startRendering();
            return (performance.now() - started) / (frames / 128);
        }

        const results = {};
        for (const [label, name, mode] of [['copying', 'copying', 0], ['bypass', 'orvanta', 0], ['Gentle', 'orvanta', 1],
                                           ['Medium', 'orvanta', 2], ['Powerful', 'orvanta', 3]]) {
            // Best of three: the machine is shared.
            const times = [];
            for (let i = 0; i < 3; ++i)
                times.push(await run(name, mode));
            results[label] = Math.min(...times);
        }
        return results;
    });
    await page.close();

    const budgetMs = (128 / 48000) * 1000;
    console.log('AudioWorklet, per 128-frame quantum at 48 kHz (budget 2.667 ms), best of 3 x 60 s:');
    for (const [label, ms] of Object.entries(worklet)) {
        const chain = label === 'copying' ? '' : `, chain and its copies ${((ms - worklet.copying) * 1000).toFixed(1)} µs`
            + ` = ${(((ms - worklet.copying) / budgetMs) * 100).toFixed(2)} % of the budget`;
        console.log(`  ${label.padEnd(9)} whole graph ${(ms * 1000).toFixed(1)} µs = ${((ms / budgetMs) * 100).toFixed(2)} %${chain}`);
    }

    // 2. The download path on a 5-minute file.
    execFileSync(rendererPath(), [`${REPO}samples/voice-sample.flac`, '--mode', 'bypass', '-o', join(folder, 'v16.wav')]);
    const sample = readWav(readFileSync(join(folder, 'v16.wav')));
    const frames = 5 * 60 * sample.sampleRate;
    const long = sample.channels.map((c) => Float32Array.from({ length: frames }, (_, i) => c[i % c.length]));
    const longPath = join(folder, 'five-minutes.wav');
    writeFileSync(longPath, Buffer.from(encodeWav(sample.sampleRate, long, 'float32')));

    const { page: app } = await openPage(session);
    const cdp = await app.createCDPSession();
    await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: folder });
    await loadFile(app, longPath);
    // The meters' render first, so that it does not share the cores with the downloads.
    await app.waitForFunction(() => document.querySelector('#after-busy').textContent === '', { timeout: 120000 });
    console.log('\nDownload of a 5-minute stereo 48 kHz file, Medium, no target (best of 3):');
    for (const format of ['float32', 'pcm24']) {
        const runs = [];
        for (let i = 0; i < 3; ++i) {
            await app.evaluate(() => { window.orvanta.page.lastRender = null; });
            await app.select('#format-select', format);
            const started = Date.now();
            await app.click('#download-button');
            await app.waitForFunction(() => window.orvanta.page.lastRender !== null, { timeout: 120000 });
            const render = await app.evaluate(() => window.orvanta.page.lastRender);
            runs.push({ ...render, wallMs: Date.now() - started });
        }
        const best = runs.reduce((a, b) => (a.wallMs < b.wallMs ? a : b));
        const chainMs = best.chainSpent.chain;
        console.log(`  ${format.padEnd(7)} chain ${chainMs.toFixed(0)} ms = ${(300000 / chainMs).toFixed(0)} × real time;`
                    + ` WAV writing ${best.spent.encode.toFixed(0)} ms; the whole Worker job ${best.workerMs.toFixed(0)} ms;`
                    + ` click to file ${best.wallMs} ms = ${(300000 / best.wallMs).toFixed(0)} × real time`);
    }
} finally {
    await session.close();
    rmSync(folder, { recursive: true, force: true });
}

// A long episode through the page in headless Chromium, end to end (a
// measurement, not a test): a 60-minute stereo 48 kHz WAV made at run time
// (the bundled sample over and over, each time at another level), loaded,
// measured, played for two seconds, then downloaded at the podcast target;
// the browser's memory sampled throughout, the download timed from the click
// to the saved file, and orvanta-render --target podcast timed on the same
// file, the two files then compared sample for sample.
//
// Usage (from web/): node tests/long-file-bench.mjs [--minutes N] [--float]
//                    [--page DIR] [--no-native]
//   --float   a 32-bit float file and download (default 16-bit, dithered)
//   --page    serve another copy of the page (an older one, to compare)
// Memory: the proportional set size (PSS) of every Chromium process, summed,
// and of the largest one (the tab's renderer, which holds the page and its
// Workers), from /proc every 250 ms.

import { closeSync, mkdirSync, mkdtempSync, openSync, readFileSync, readSync, readdirSync, rmSync, statSync, writeSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { execFileSync } from 'node:child_process';
import { startBrowser, openPage, REPO } from './browser.mjs';
import { rendererPath } from './reference-renders.mjs';
import { readWav } from './wav-reader.mjs';
import { wavHeader } from '../page/wav-file.js';
import { cpuCounter, memorySampler } from './process-memory.mjs';

const args = process.argv.slice(2);
const option = (name, fallback) => (args.includes(name) ? args[args.indexOf(name) + 1] : fallback);
const minutes = Number(option('--minutes', 60));
const float = args.includes('--float');
const format = float ? 'float32' : 'pcm16';
const pageDir = option('--page', undefined);
const folder = mkdtempSync(join(tmpdir(), 'orvanta-long-'));
const sleep = (ms) => new Promise((done) => setTimeout(done, ms));
const mb = (bytes) => `${(bytes / 2 ** 20).toFixed(0)} MiB`;

/** The episode, written a stretch at a time. */
function makeEpisode(path) {
    const samplePath = join(folder, 'voice-16.wav');
    execFileSync(rendererPath(), [`${REPO}samples/voice-sample.flac`, '--mode', 'bypass', '-o', samplePath]);
    const voice = readWav(readFileSync(samplePath));
    const rate = voice.sampleRate, length = voice.channels[0].length;
    const frames = Math.round(minutes * 60 * rate);
    const gains = [1, 0.5, 0.7, 0.35, 0.9, 0.6];
    const file = openSync(path, 'w');
    writeSync(file, wavHeader(rate, 2, frames, format));
    const stretch = 1 << 20;
    for (let start = 0; start < frames; start += stretch) {
        const count = Math.min(stretch, frames - start);
        const samples = float ? new Float32Array(2 * count) : new Int16Array(2 * count);
        for (let i = 0; i < count; ++i) {
            const frame = start + i;
            const gain = gains[Math.floor(frame / length) % gains.length];
            for (let c = 0; c < 2; ++c) {
                const value = voice.channels[c][frame % length] * gain;
                samples[2 * i + c] = float ? value : Math.round(value * 32767);
            }
        }
        writeSync(file, new Uint8Array(samples.buffer));
    }
    closeSync(file);
    return { frames, rate };
}

/** Waits for one new .wav in `downloads` (Chromium renames its .crdownload when done). */
async function savedFile(downloads, before, page) {
    for (;;) {
        const done = readdirSync(downloads).filter((name) => !before.has(name) && name.endsWith('.wav'));
        if (done.length === 1)
            return join(downloads, done[0]);
        const error = await page.$eval('#status', (e) => (e.classList.contains('error') ? e.textContent : ''));
        if (error)
            throw new Error(`the page says: ${error}`);
        await sleep(100);
    }
}

/** Two WAV files of the same layout, read a stretch at a time: the samples
    that differ and by how much (in steps for integers). */
function compareFiles(a, b) {
    const dataOffset = (path) => {
        const file = openSync(path, 'r');
        const head = Buffer.alloc(4096);
        readSync(file, head, 0, 4096, 0);
        closeSync(file);
        return head.indexOf('data') + 8;
    };
    const [fa, fb] = [openSync(a, 'r'), openSync(b, 'r')];
    const [oa, ob] = [dataOffset(a), dataOffset(b)];
    const size = statSync(a).size - oa;
    if (size !== statSync(b).size - ob)
        return { sameLength: false };
    const stretch = 1 << 24;
    const [ba, bb] = [Buffer.alloc(stretch), Buffer.alloc(stretch)];
    let differing = 0, largest = 0;
    for (let at = 0; at < size; at += stretch) {
        const n = Math.min(stretch, size - at);
        readSync(fa, ba, 0, n, oa + at);
        readSync(fb, bb, 0, n, ob + at);
        if (ba.subarray(0, n).equals(bb.subarray(0, n)))
            continue;
        const width = float ? 4 : 2;
        for (let i = 0; i < n; i += width) {
            const x = float ? ba.readFloatLE(i) : ba.readInt16LE(i);
            const y = float ? bb.readFloatLE(i) : bb.readInt16LE(i);
            if (x !== y) {
                ++differing;
                largest = Math.max(largest, Math.abs(x - y));
            }
        }
    }
    closeSync(fa);
    closeSync(fb);
    return { sameLength: true, differing, largest, samples: size / (float ? 4 : 2) };
}

const episode = join(folder, `episode-${minutes}min.wav`);
const { frames, rate } = makeEpisode(episode);
const seconds = frames / rate;
console.log(`${minutes}-minute stereo ${rate} Hz ${float ? '32-bit float' : '16-bit'} WAV: ${mb(statSync(episode).size)}`
            + `${pageDir ? `; page from ${pageDir}` : ''}`);

const session = await startBrowser({ pageDir });
const sampler = memorySampler(session.browser.process().pid);
let memoryReported = false;
function reportMemory() {
    sampler.stop();
    if (memoryReported)
        return;
    memoryReported = true;
    for (const [phase, peak] of Object.entries(sampler.peaks))
        console.log(`peak memory, ${phase.padEnd(16)} all Chromium processes ${mb(peak.total)}, largest process ${mb(peak.largest)}`);
}
try {
    const { page, log } = await openPage(session);
    const downloads = join(folder, 'downloads');
    mkdirSync(downloads);
    const cdp = await page.createCDPSession();
    await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
    const hasTarget = (await page.$('#target-select')) !== null;
    if (hasTarget)
        await page.select('#target-select', 'podcast');

    sampler.setPhase('load and measure');
    let started = Date.now();
    await (await page.$('#file-input')).uploadFile(episode);
    await page.waitForFunction(() => !document.querySelector('#play-button').disabled || document.querySelector('.status.error'),
                               { timeout: 30 * 60000, polling: 200 });
    const refused = await page.$eval('#status', (e) => (e.classList.contains('error') ? e.textContent : ''));
    if (refused)
        throw new Error(`the page refused the file: ${refused}`);
    const loadedMs = Date.now() - started;
    await page.waitForFunction(() => document.querySelector('#after-busy').textContent === '', { timeout: 30 * 60000, polling: 200 });
    const measuredMs = Date.now() - started;
    console.log(`load ${(loadedMs / 1000).toFixed(1)} s; load and measure (waveforms${hasTarget ? ', meters at the target' : ''})`
                + ` ${(measuredMs / 1000).toFixed(1)} s`);

    sampler.setPhase('play');
    await page.click('#play-button');
    await sleep(2000);
    const played = await page.evaluate(() => window.orvanta.stats()).catch((error) => ({ error: error.message }));
    await page.click('#stop-button');
    console.log(`played 2 s: ${played.fedFrames ?? 0} frames through the chain${played.error ? ` (${played.error})` : ''}`);

    sampler.setPhase('download');
    await page.select('#format-select', format);
    const before = new Set(readdirSync(downloads));
    const downloadCpu = cpuCounter(session.browser.process().pid);
    started = Date.now();
    await page.click('#download-button');
    const saved = await savedFile(downloads, before, page);
    const clickToFileMs = Date.now() - started;
    const status = await page.$eval('#status', (e) => e.textContent);
    const render = await page.evaluate(() => window.orvanta.page.lastRender);
    console.log(`download${hasTarget ? ' at the podcast target' : ' (this page has no target)'}, ${format}:`
                + ` click to saved file ${(clickToFileMs / 1000).toFixed(1)} s = ${(seconds / (clickToFileMs / 1000)).toFixed(1)} × real time`);
    if (render?.spent !== undefined)
        console.log(`  in the Worker, whole job ${(render.workerMs / 1000).toFixed(1)} s: `
                    + Object.entries(render.spent).map(([name, ms]) => `${name} ${(ms / 1000).toFixed(1)} s`).join(', ')
                    + `; spool ${render.targetResult?.spooledOnDisk ? 'in OPFS' : 'in memory'};`
                    + ` in the chain's Worker: `
                    + Object.entries(render.chainSpent ?? {}).map(([name, ms]) => `${name} ${(ms / 1000).toFixed(1)} s`).join(', '));
    console.log(`  CPU time of all Chromium processes from the click: ${(downloadCpu() / 1000).toFixed(1)} s`);
    console.log(`  page: ${status}`);
    if (log.pageErrors.length > 0)
        console.log(`page errors: ${log.pageErrors.join('; ')}`);
    reportMemory();

    if (!args.includes('--no-native')) {
        const native = join(folder, 'native.wav');
        const timing = join(folder, 'time.txt');
        execFileSync('/usr/bin/time', ['-f', '%e %U %S %M', '-o', timing, rendererPath(), episode,
                                       ...(hasTarget ? ['--target', 'podcast'] : []), '-o', native]);
        const [wall, user, system, maxKb] = readFileSync(timing, 'utf8').trim().split('\n').at(-1).split(' ').map(Number);
        console.log(`orvanta-render${hasTarget ? ' --target podcast' : ''}: ${wall.toFixed(1)} s = ${(seconds / wall).toFixed(1)} × real time`
                    + ` (CPU ${(user + system).toFixed(1)} s, peak RSS ${mb(maxKb * 1024)})`);
        const compared = compareFiles(saved, native);
        console.log(compared.sameLength
            ? `page against renderer: ${compared.differing} of ${compared.samples} samples differ, by at most`
              + ` ${compared.largest}${float ? '' : ' step(s)'}`
            : 'page against renderer: the files differ in length');
    }
} catch (error) {
    console.log(`failed: ${error.message}`);
    reportMemory();
    process.exitCode = 1;
} finally {
    sampler.stop();
    await session.close();
    rmSync(folder, { recursive: true, force: true });
}

// A long MP3 through the web page in headless Chromium (a measurement, not a
// test): the bundled sample looped to N minutes and encoded by the ffmpeg
// program (128 kbit/s stereo), loaded (read through once to know its length),
// then downloaded as MP3 at the podcast target. The memory of every Chromium
// process (PSS, summed, and the largest one) is sampled every 250 ms throughout;
// the load and the download are timed, with the browser's CPU time.
//
// Usage (from the repository): node benchmarks/web-long-mp3.mjs [--minutes N] [--format mp3|opus|pcm16]
// Needs the page built (scripts/web-build.sh) and the web test packages (npm ci in web/).

import { execFileSync } from 'node:child_process';
import { mkdtempSync, readdirSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startBrowser, openPage, REPO } from '../web/tests/browser.mjs';
import { allowDownloads, download } from '../web/tests/downloads.mjs';
import { cpuCounter, memorySampler } from '../web/tests/process-memory.mjs';

const args = process.argv.slice(2);
const option = (name, fallback) => (args.includes(name) ? args[args.indexOf(name) + 1] : fallback);
const minutes = Number(option('--minutes', 60));
const format = option('--format', 'mp3');
const extension = { mp3: '.mp3', opus: '.opus' }[format] ?? '.wav';
const folder = mkdtempSync(join(tmpdir(), 'orvanta-long-mp3-'));
const mb = (bytes) => `${(bytes / 2 ** 20).toFixed(0)} MiB`;

const episode = join(folder, `episode-${minutes}min.mp3`);
execFileSync('nice', ['-n', '10', 'ffmpeg', '-v', 'error', '-y', '-stream_loop', '-1', '-i', `${REPO}samples/voice-sample.flac`,
                      '-t', String(minutes * 60), '-c:a', 'libmp3lame', '-b:a', '128k', episode]);
const seconds = minutes * 60;
console.log(`${minutes}-minute stereo 48 kHz MP3 at 128 kbit/s: ${mb(statSync(episode).size)}; download as ${format} at podcast`);

const session = await startBrowser();
const pid = session.browser.process().pid;
const memory = memorySampler(pid);
try {
    const { page } = await openPage(session, '?no-offline');
    const downloads = await allowDownloads(page, folder);

    memory.setPhase('load');
    let cpu = cpuCounter(pid);
    let started = performance.now();
    await (await page.$('#file-input')).uploadFile(episode);
    await page.waitForFunction(() => !document.querySelector('#play-button').disabled
                                     || document.querySelector('.status.error'), { timeout: 3600000, polling: 200 });
    const loadMs = performance.now() - started;
    const loadCpu = cpu();
    const streamed = await page.evaluate(() => Boolean(window.orvanta.page.audio?.source?.compressed));
    console.log(`load until playable: ${(loadMs / 1000).toFixed(1)} s (${(seconds / (loadMs / 1000)).toFixed(0)} x real time),`
                + ` ${(loadCpu / 1000).toFixed(1)} s of CPU; read in pieces: ${streamed}`);
    // The meters' own render starts on loading; the download waits for nothing.
    await page.select('#target-select', 'podcast');

    memory.setPhase('download');
    cpu = cpuCounter(pid);
    started = performance.now();
    const saved = await download(page, downloads, format, extension, 4 * 3600 * 1000);
    const downloadMs = performance.now() - started;
    console.log(`download, click to saved file: ${(downloadMs / 1000).toFixed(1)} s (${(seconds / (downloadMs / 1000)).toFixed(0)} x real time),`
                + ` ${(cpu() / 1000).toFixed(1)} s of CPU; ${mb(saved.bytes.length)}`);
    console.log(`page: ${await page.$eval('#status', (e) => e.textContent)}`);
    const render = await page.evaluate(() => window.orvanta.page.lastRender);
    console.log(`worker: ${JSON.stringify({ spent: render.spent, chain: render.chainSpent, target: render.targetResult })}`);
} finally {
    memory.stop();
    for (const [phase, peak] of Object.entries(memory.peaks))
        console.log(`peak memory, ${phase}: all Chromium processes ${mb(peak.total)}, largest process ${mb(peak.largest)}`);
    await session.close();
    console.log(`downloads left in ${readdirSync(folder).length ? folder : '(none)'}; removing`);
    rmSync(folder, { recursive: true, force: true });
}

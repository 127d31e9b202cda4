// The page in headless Chromium: it loads cleanly and asks nothing of other
// sites; its downloads are orvanta-render's output, at a loudness target too;
// its meters read as the renderer's; modes switched during playback apply from
// the next quantum with none dropped; the knob answers the mouse, the wheel and
// the keys.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startBrowser, openPage, loadFile } from './browser.mjs';
import { makeReferences, parseAnalysis, runRenderer } from './reference-renders.mjs';
import { encodeWav } from '../page/wav-file.js';
import { BLANK_PAGE } from './static-server.mjs';
import { readWav, largestDifference, identical } from './wav-reader.mjs';
import { allowDownloads as allowDownloadsInto, download } from './downloads.mjs';

const MODES = ['bypass', 'Gentle', 'Medium', 'Powerful'];
const CHAIN_TOLERANCE = 1e-5;
let session, folder, references;

before(async () => {
    folder = mkdtempSync(join(tmpdir(), 'orvanta-web-'));
    references = makeReferences(folder, MODES);
    session = await startBrowser();
});

after(async () => {
    await session?.close();
    rmSync(folder, { recursive: true, force: true });
});

const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

/** Turns the knob to a mode with the keyboard, as a user would. */
async function chooseMode(page, mode) {
    await page.focus('#mode-knob');
    await page.keyboard.press('Home');
    for (let i = 0; i < MODES.indexOf(mode); ++i)
        await page.keyboard.press('ArrowUp');
}

/** Chooses a loudness target as a user would: a preset, or custom values typed in. */
async function chooseTarget(page, value, lufs = null, ceiling = null) {
    await page.select('#target-select', value);
    for (const [id, text] of [['#target-lufs', lufs], ['#target-ceiling', ceiling]]) {
        if (text === null)
            continue;
        await page.click(id, { clickCount: 3 });
        await page.keyboard.type(text);
        await page.keyboard.press('Tab');
    }
}

/** Waits for the meters of the loaded file and returns what the page measured. */
async function meters(page) {
    await page.waitForFunction(() => window.orvanta.page.audio?.after && window.orvanta.page.audio?.before,
                               { timeout: 120000 });
    return page.evaluate(() => {
        const { before, after } = window.orvanta.page.audio;
        const plain = (m) => ({ ...m, curve: Array.from(m.curve) });
        const shown = Object.fromEntries(['integrated', 'range', 'true-peak', 'sample-peak', 'max-momentary', 'max-short-term'].flatMap(
            (id) => [[`before-${id}`, document.getElementById(`before-${id}`).textContent],
                     [`after-${id}`, document.getElementById(`after-${id}`).textContent]]));
        return { before: plain(before), after: plain(after), shown };
    });
}

/** The voice sample `repeats` times over, each time at another level, as a
    float WAV: a minute or more of programme whose loudness moves. */
function longerVoice(path, repeats) {
    const gains = [1, 0.5, 0.7, 0.35, 0.9, 0.6];
    const source = references.input.channels;
    const length = source[0].length;
    const channels = source.map((c) => Float32Array.from({ length: length * repeats },
                                                         (_, i) => c[i % length] * gains[Math.floor(i / length) % gains.length]));
    writeFileSync(path, Buffer.from(encodeWav(references.input.sampleRate, channels, 'float32')));
    return path;
}

/** The sample as a 24-bit WAV (the renderer writes 24 bits for 24-bit input). */
function pcm24Path() {
    const path = join(folder, 'voice-sample-24.wav');
    writeFileSync(path, Buffer.from(encodeWav(references.input.sampleRate, references.input.channels, 'pcm24')));
    return path;
}

const allowDownloads = (page) => allowDownloadsInto(page, folder);

test('the page loads, plays and renders with no console error and no request beyond its own files', async () => {
    const { page, log } = await openPage(session);
    const downloads = await allowDownloads(page);
    await loadFile(page, references.flacPath);
    await page.click('#play-button');
    await sleep(300);
    await chooseMode(page, 'Powerful');
    await download(page, downloads, 'pcm16');
    await page.click('#stop-button');
    // A moment for the service worker to store the page's files.
    await sleep(300);
    await page.close();

    assert.deepEqual(log.consoleErrors, []);
    assert.deepEqual(log.pageErrors, []);
    const origin = session.server.origin;
    assert.deepEqual(log.requests.filter((url) => !url.startsWith(`${origin}/`)), [], 'requests to other origins');
    assert.deepEqual(session.server.foreign, [], 'requests to other origins through the proxy');
    // The worklet's module and the core reached the server: it saw the whole page.
    for (const file of ['/orvanta-processor.js', '/render-worker.js', '/chain-worker.js', '/orvanta-core.wasm',
                        '/orvanta-target.wasm', '/orvanta-meter.wasm', '/sw.js'])
        assert.ok(session.server.requests.includes(file), `${file} never requested`);
});

test('the recording proxy notices a request to another site', async () => {
    // A page without the page's Content Security Policy, so the request is made.
    const page = await session.browser.newPage();
    await page.goto(`${session.server.origin}${BLANK_PAGE}`);
    const before = session.server.foreign.length;
    await page.evaluate(() => fetch('http://example.org/probe', { mode: 'no-cors' }).catch(() => null));
    await page.close();
    assert.deepEqual(session.server.foreign.slice(before), ['GET http://example.org/probe']);
    session.server.foreign.length = before;
});

test('downloads equal orvanta-render\'s output: identical in bypass, within 1e-5 in every mode, stereo and mono', async (t) => {
    const cases = [
        // The FLAC itself, decoded by the browser: proves its decoding exact too.
        ...MODES.map((mode) => ({ file: references.flacPath, layout: 'stereo', mode })),
        ...MODES.map((mode) => ({ file: references.monoPath, layout: 'mono', mode })),
    ];
    const { page } = await openPage(session);
    const downloads = await allowDownloads(page);
    let loaded = null;

    for (const { file, layout, mode } of cases) {
        if (loaded !== file) {
            await loadFile(page, file);
            loaded = file;
        }
        await chooseMode(page, mode);
        const saved = await download(page, downloads, 'float32');
        const output = readWav(saved.bytes);
        const expected = references.outputs[layout][mode];
        assert.equal(output.sampleRate, expected.sampleRate);
        assert.equal(output.float, true);
        assert.match(saved.name, new RegExp(`\\(Orvanta ${mode}\\)`));

        const worst = largestDifference(output.channels, expected.channels);
        t.diagnostic(`${layout} ${mode}: largest difference from orvanta-render ${worst.difference}`
                     + ` (channel ${worst.channel}, frame ${worst.frame})`);
        if (mode === 'bypass')
            assert.ok(identical(output.channels, expected.channels), `${layout} bypass differs by ${worst.difference}`);
        else
            assert.ok(worst.difference < CHAIN_TOLERANCE, `${layout} ${mode} differs by ${worst.difference}`);
    }
    await page.close();
});

test('16-bit downloads without a target are the renderer\'s plainly rounded files: bypass gives the recording back', async (t) => {
    const { page } = await openPage(session);
    const downloads = await allowDownloads(page);
    await loadFile(page, references.flacPath);

    for (const mode of ['bypass', 'Medium']) {
        await chooseMode(page, mode);
        const saved = readWav((await download(page, downloads, 'pcm16')).bytes);
        // The renderer keeps the FLAC's 16 bits and rounds without dither.
        const rendered = join(folder, `rendered-16-${mode}.wav`);
        runRenderer(references.flacPath, ['--mode', mode], rendered);
        const expected = readWav(readFileSync(rendered));
        assert.equal(saved.bits, 16);
        if (mode === 'bypass') {
            assert.ok(identical(saved.channels, expected.channels), 'bypass differs from the renderer');
            assert.ok(identical(saved.channels, references.input.channels), 'bypass changed the recording');
        } else {
            // The chain in WebAssembly is within 1e-5 of the native one, so a
            // sample near a half step may round the other way: one step at most.
            const worst = largestDifference(saved.channels, expected.channels);
            t.diagnostic(`${mode}: largest difference ${worst.difference * 32768} steps`);
            assert.ok(worst.difference <= 2 ** -15, `${mode}: differs by ${worst.difference * 32768} steps`);
        }
    }
    await page.close();
});

test('downloads at a loudness target equal orvanta-render --target: float within 1e-5, 16 and 24-bit with the same dither', async (t) => {
    const cases = [
        { name: 'stereo, podcast', file: references.stereoPath, mode: 'Medium', target: ['podcast'],
          args: ['--target', 'podcast'], format: 'float32', lufs: -16, label: '−16 LUFS' },
        { name: 'mono, podcast', file: references.monoPath, mode: 'Medium', target: ['podcast'],
          args: ['--target', 'podcast'], format: 'float32', lufs: -19, label: '−19 LUFS' },
        { name: 'stereo, broadcast', file: references.stereoPath, mode: 'Powerful', target: ['broadcast'],
          args: ['--target', 'broadcast'], format: 'float32', lufs: -23, label: '−23 LUFS' },
        { name: 'stereo, -18 LUFS under -3 dBTP', file: references.stereoPath, mode: 'Gentle', target: ['custom', '-18', '-3'],
          args: ['--loudness', '-18', '--true-peak', '-3'], format: 'float32', lufs: -18, label: '−18 LUFS' },
        { name: 'stereo 16-bit, podcast', file: references.pcm16Path, mode: 'Medium', target: ['podcast'],
          args: ['--target', 'podcast'], format: 'pcm16', lufs: -16, label: '−16 LUFS' },
        { name: 'stereo 16-bit, -20 LUFS under -2 dBTP', file: references.pcm16Path, mode: 'Powerful',
          target: ['custom', '-20', '-2'], args: ['--loudness', '-20', '--true-peak', '-2'], format: 'pcm16', lufs: -20,
          label: '−20 LUFS' },
        { name: 'stereo 24-bit, broadcast', file: pcm24Path(), mode: 'Medium', target: ['broadcast'],
          args: ['--target', 'broadcast'], format: 'pcm24', lufs: -23, label: '−23 LUFS' },
    ];
    const { page } = await openPage(session);
    const downloads = await allowDownloads(page);
    let loaded = null;

    for (const c of cases) {
        if (loaded !== c.file) {
            await loadFile(page, c.file);
            loaded = c.file;
        }
        await chooseMode(page, c.mode);
        await chooseTarget(page, ...c.target);
        const saved = await download(page, downloads, c.format);
        const output = readWav(saved.bytes);
        const expectedPath = join(folder, 'expected-target.wav');
        runRenderer(c.file, ['--mode', c.mode, ...c.args], expectedPath);
        const expected = readWav(readFileSync(expectedPath));
        assert.equal(saved.name.endsWith(`(Orvanta ${c.mode} at ${c.label}).wav`), true, saved.name);
        assert.equal(output.bits, expected.bits, `${c.name}: sample format`);

        if (c.format === 'float32') {
            const worst = largestDifference(output.channels, expected.channels);
            t.diagnostic(`${c.name}: largest difference from orvanta-render ${worst.difference}`
                         + ` (channel ${worst.channel}, frame ${worst.frame})`);
            assert.ok(worst.difference < CHAIN_TOLERANCE, `${c.name} differs by ${worst.difference}`);
        } else {
            // The same dither on the same samples: the files part only where the
            // chain's last-bit differences cross a rounding boundary, by a step.
            // Other noise, or none, would move most samples.
            const scale = 2 ** (output.bits - 1);
            let differing = 0, total = 0, largestSteps = 0;
            for (let ch = 0; ch < expected.channels.length; ++ch) {
                assert.equal(output.channels[ch].length, expected.channels[ch].length, `${c.name}: length`);
                for (let i = 0; i < expected.channels[ch].length; ++i) {
                    const steps = Math.abs(output.channels[ch][i] - expected.channels[ch][i]) * scale;
                    largestSteps = Math.max(largestSteps, steps);
                    differing += steps !== 0 ? 1 : 0;
                    ++total;
                }
            }
            t.diagnostic(`${c.name}: ${differing} of ${total} samples differ from orvanta-render, by at most ${largestSteps} step(s)`);
            assert.ok(largestSteps <= 1, `${c.name}: ${largestSteps} steps apart`);
            assert.ok(differing < total * 0.001, `${c.name}: ${differing} of ${total} samples differ`);
        }
    }
    await page.close();
});

test('a custom target the renderer would refuse gets its one line, and no download', async () => {
    const { page, log } = await openPage(session);
    const downloads = await allowDownloads(page);
    await loadFile(page, references.stereoPath);
    const cases = [
        ['-70', '-1', 'loudness -70 LUFS is out of range: give -60 to 0 LUFS'],
        ['loud', '-1', 'loudness must be a number of LUFS such as -16, not "loud"'],
        ['-16', '0.5', 'true peak 0.5 dBTP is out of range: give -20 to 0 dBTP'],
        ['-16', '1e-1', 'true peak must be a number of dBTP such as -1, not "1e-1"'],
    ];
    for (const [lufs, ceiling, message] of cases) {
        await chooseTarget(page, 'custom', lufs, ceiling);
        await page.click('#download-button');
        await sleep(300);
        assert.equal(await page.$eval('#status', (e) => e.textContent), message, `${lufs} LUFS, ${ceiling} dBTP`);
        assert.equal(await page.$eval('#status', (e) => e.classList.contains('error')), true);
    }
    await sleep(1000);
    assert.deepEqual(readdirSync(downloads), [], 'a download was made');

    // A good value clears the line and downloads again.
    await chooseTarget(page, 'custom', '-20', '-1');
    assert.equal(await page.$eval('#status', (e) => e.textContent), '');
    const saved = await download(page, downloads, 'float32');
    assert.match(saved.name, /at −20 LUFS\)\.wav$/);
    assert.deepEqual(log.pageErrors, []);
    await page.close();
});

test('the meters read as orvanta-render --analyze, and the page keeps answering while they measure', async (t) => {
    const input = longerVoice(join(folder, 'voice-six-levels.wav'), 6);
    const { page } = await openPage(session);
    await chooseMode(page, 'Medium');
    await chooseTarget(page, 'podcast');
    // Every animation frame while the Worker measures: when it came, and the
    // progress it showed.
    await page.evaluate(() => {
        window.frames_ = [];
        const bar = document.getElementById('analysis-progress');
        const tick = (time) => {
            window.frames_.push({ time, value: bar.value, shown: !bar.hidden });
            requestAnimationFrame(tick);
        };
        requestAnimationFrame(tick);
    });
    await loadFile(page, input);
    const measured = await meters(page);
    const frames = await page.evaluate(() => window.frames_.filter((f) => f.shown));

    const table = parseAnalysis(runRenderer(input, ['--mode', 'Medium', '--target', 'podcast', '--analyze'],
                                            join(folder, 'analysed.wav')));
    const [before, after] = Object.values(table);
    const report = [];
    // One meter on every face: each figure within 0.05 of what --analyze
    // prints (two decimals), the loudness range too, both from short-term
    // loudness at 10 Hz.
    for (const [name, page_, renderer] of [['before', measured.before, before], ['after', measured.after, after]]) {
        for (const field of ['integratedLufs', 'loudnessRangeLu', 'truePeakDbtp', 'samplePeakDbfs', 'maxMomentaryLufs', 'maxShortTermLufs']) {
            report.push(`${name} ${field}: page ${page_[field].toFixed(3)}, renderer ${renderer[field]}`);
            assert.ok(Math.abs(page_[field] - renderer[field]) <= 0.05, `${name} ${field}: ${page_[field]} against ${renderer[field]}`);
        }
        assert.ok(page_.curve.length >= Math.floor(references.input.channels[0].length * 6 / 4800), `${name}: curve too short`);
    }
    report.forEach((line) => t.diagnostic(line));

    // As a meter shows them: two decimals, as --analyze prints them, and the unit.
    const shows = (value, unit) => `${value.toFixed(2).replace('-', '−')} ${unit}`;
    assert.equal(measured.shown['after-integrated'], shows(measured.after.integratedLufs, 'LUFS'));
    assert.equal(measured.shown['before-true-peak'], shows(measured.before.truePeakDbtp, 'dBTP'));
    assert.equal(measured.shown['after-range'], shows(measured.after.loudnessRangeLu, 'LU'));
    assert.equal(measured.shown['before-sample-peak'], shows(measured.before.samplePeakDbfs, 'dBFS'));
    assert.equal(measured.shown['after-max-momentary'], shows(measured.after.maxMomentaryLufs, 'LUFS'));
    assert.equal(measured.shown['after-max-short-term'], shows(measured.after.maxShortTermLufs, 'LUFS'));

    // The curve's canvas has the target's amber line.
    const amber = await page.evaluate(() => {
        const canvas = document.getElementById('loudness-curve');
        const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
        let count = 0;
        for (let i = 0; i < data.length; i += 4)
            count += data[i] === 0xe8 && data[i + 1] === 0xa3 && data[i + 2] === 0x3d ? 1 : 0;
        return count;
    });
    assert.ok(amber > 100, `only ${amber} pixels of the target line`);

    // The main thread kept drawing while the Worker measured, and the bar
    // moved: no pause near the measuring's own length (over a second), only
    // what a shared machine's scheduling gives (the Worker's start among them).
    const gaps = frames.slice(1).map((f, i) => f.time - frames[i].time);
    const values = new Set(frames.map((f) => f.value));
    const longest = gaps.indexOf(Math.max(...gaps));
    const measuringMs = frames.at(-1).time - frames[0].time;
    t.diagnostic(`${frames.length} frames in ${measuringMs.toFixed(0)} ms of measuring, longest gap ${gaps[longest].toFixed(0)} ms`
                 + ` (at progress ${frames[longest].value.toFixed(3)}), ${values.size} progress values`);
    assert.ok(measuringMs > 1000, `the measuring took only ${measuringMs} ms: too short to tell`);
    assert.ok(gaps[longest] < 500, `the page froze for ${gaps[longest]} ms`);
    assert.ok(values.size >= 3, `the progress bar showed ${values.size} values`);
    await page.close();
});

test('a long file\'s ways on a short one: the spool on disk gives the renderer\'s file, playback streams from the file', async (t) => {
    const { page, log } = await openPage(session, '?spool=disk&playback=stream');
    const downloads = await allowDownloads(page);
    await loadFile(page, references.stereoPath);
    await chooseMode(page, 'Powerful');
    await chooseTarget(page, 'podcast');
    const saved = await download(page, downloads, 'float32');
    const expectedPath = join(folder, 'expected-disk.wav');
    runRenderer(references.stereoPath, ['--mode', 'Powerful', '--target', 'podcast'], expectedPath);
    const worst = largestDifference(readWav(saved.bytes).channels, readWav(readFileSync(expectedPath)).channels);
    t.diagnostic(`spooled on disk: largest difference from orvanta-render ${worst.difference}`);
    assert.ok(worst.difference < CHAIN_TOLERANCE, `differs by ${worst.difference}`);
    assert.equal(await page.evaluate(() => window.orvanta.page.lastRender.targetResult.spooledOnDisk), true);

    // No spool is left behind in the browser's storage; the download's file stays for saving.
    const stored = await page.evaluate(async () => {
        const names = [];
        for await (const name of (await navigator.storage.getDirectory()).keys())
            names.push(name);
        return names;
    });
    assert.deepEqual(stored.filter((name) => name.includes('spool')), []);
    assert.ok(stored.some((name) => name.startsWith('orvanta-download-')), `stored: ${stored.join(', ')}`);

    // Played from the file, not from a decoded copy, through the chain.
    assert.equal(await page.evaluate(() => window.orvanta.page.audio.buffer), null);
    await page.click('#play-button');
    await sleep(800);
    const stats = await page.evaluate(() => window.orvanta.stats());
    const clock = await page.$eval('#clock', (e) => e.textContent);
    await page.click('#stop-button');
    assert.ok(stats.fedFrames > 0.3 * 48000, `only ${stats.fedFrames} frames played`);
    assert.match(clock, /^0:00\.[3-9]|^0:01/, `the clock says ${clock}`);
    assert.deepEqual(log.pageErrors, []);
    await page.close();
});

test('mode changes during playback apply from the next quantum, and no quantum is dropped', async () => {
    const { page } = await openPage(session, '?capture=4');
    await loadFile(page, references.flacPath);
    await chooseMode(page, 'bypass');
    await page.click('#play-button');
    await sleep(400);
    const first = await page.evaluate(() => window.orvanta.stats());
    await chooseMode(page, 'Gentle');
    await sleep(400);
    await chooseMode(page, 'Powerful');
    await sleep(400);
    const second = await page.evaluate(() => window.orvanta.stats());

    // Every render quantum between the two looks reached process(): its calls
    // grew exactly as the audio thread's frame count did.
    assert.equal(second.refused, 0);
    assert.ok(second.currentFrame - first.currentFrame > 0.8 * 48000, 'the audio clock hardly moved');
    assert.equal((second.processCalls - first.processCalls) * 128, second.currentFrame - first.currentFrame);
    assert.equal((second.fedFrames - first.fedFrames), second.currentFrame - first.currentFrame);

    // The switches, as the worklet applied them: Home passes through bypass,
    // so the last ones logged are Gentle, then bypass..Powerful.
    const changes = second.modeChanges;
    assert.ok(changes.length >= 2);
    for (const change of changes)
        assert.equal(change.frame % 128, 0, 'a mode applied in the middle of a quantum');

    // The captured playback equals the same file run through a chain in
    // 128-frame blocks with each mode set exactly at its logged frame, and
    // differs when any switch is moved one quantum later.
    const result = await page.evaluate(async (changes) => {
        const { ChainInstance, instantiateCore } = await import('./orvanta-chain.js');
        const { page: state } = window.orvanta;
        const captured = (await window.orvanta.capture()).channels;
        const frames = captured[0].length;
        const input = state.audio.channels;

        const run = (schedule) => {
            const chain = new ChainInstance(instantiateCore(state.core), state.audio.sampleRate, 128);
            const out = [new Float32Array(frames), new Float32Array(frames)];
            chain.setMode(0);
            let next = 0;
            for (let start = 0; start < frames; start += 128) {
                while (next < schedule.length && schedule[next].frame <= start)
                    chain.setMode(schedule[next++].mode);
                const n = Math.min(128, input[0].length - start);
                for (let c = 0; c < 2; ++c) {
                    chain.inputs[c].fill(0);
                    chain.inputs[c].set(input[c].subarray(start, start + n));
                }
                chain.process(2, 128);
                for (let c = 0; c < 2; ++c)
                    out[c].set(chain.outputs[c].subarray(0, Math.min(128, frames - start)), start);
            }
            chain.destroy();
            return out;
        };
        const equal = (a, b) => a.every((c, i) => c.every((v, j) => Object.is(v, b[i][j])));

        const exact = equal(captured, run(changes));
        const later = changes.map((_, k) => equal(captured, run(changes.map((c, i) => (i === k ? { ...c, frame: c.frame + 128 } : c)))));
        return { frames, exact, later };
    }, changes);

    assert.ok(result.frames >= 48000, `only ${result.frames} frames captured`);
    assert.ok(result.exact, 'the playback is not the chain with the modes switched at the logged quanta');
    assert.deepEqual(result.later, changes.map(() => false), 'a switch one quantum later sounds the same');
    await page.close();
});

test('the knob answers drag, wheel and keys, and says the mode to screen readers', async () => {
    const { page } = await openPage(session);
    const knob = await page.$('#mode-knob');
    const shown = () => page.evaluate(() => {
        const k = document.querySelector('#mode-knob');
        return { text: k.getAttribute('aria-valuetext'), now: k.getAttribute('aria-valuenow'),
                 box: k.querySelector('.mode-knob-value').textContent, after: document.querySelector('#after-mode').textContent,
                 mode: window.orvanta.page.mode };
    });
    const expectMode = async (name, how) => {
        const s = await shown();
        const index = MODES.indexOf(name);
        assert.deepEqual(s, { text: name, now: String(index), box: name, after: name, mode: index }, how);
    };

    assert.equal(await knob.evaluate((k) => k.getAttribute('role')), 'slider');
    assert.equal(await knob.evaluate((k) => document.getElementById(k.getAttribute('aria-labelledby')).textContent), 'Amount');
    await expectMode('Medium', 'a new page starts at Medium');

    // Keys: one position per arrow, held at both ends; Home and End jump.
    await page.focus('#mode-knob');
    for (const [key, mode] of [['ArrowDown', 'Gentle'], ['ArrowLeft', 'bypass'], ['ArrowDown', 'bypass'], ['End', 'Powerful'],
                               ['ArrowUp', 'Powerful'], ['ArrowRight', 'Powerful'], ['PageDown', 'Medium'], ['Home', 'bypass']]) {
        await page.keyboard.press(key);
        await expectMode(mode, `after ${key}`);
    }

    // Wheel: one position per notch, up for more; a touchpad's small steps
    // add up to a notch first.
    const box = await knob.boundingBox();
    const x = box.x + box.width / 2, y = box.y + box.height * 0.45;
    await page.mouse.move(x, y);
    for (const [deltaY, mode] of [[-100, 'Gentle'], [-100, 'Medium'], [100, 'Gentle'], [-20, 'Gentle'], [-20, 'Gentle'],
                                  [-20, 'Medium'], [20, 'Medium'], [-20, 'Medium'], [100, 'Gentle']]) {
        await page.mouse.wheel({ deltaY });
        await expectMode(mode, `after a wheel turn of ${deltaY} pixels`);
    }

    // Drag: the whole sweep over 250 pixels, up for more, snapped to positions.
    await page.mouse.down();
    for (const [dy, mode] of [[-84, 'Medium'], [-40, 'Gentle'], [84, 'bypass'], [300, 'bypass'], [-170, 'Powerful']]) {
        await page.mouse.move(x, y + dy, { steps: 4 });
        await expectMode(mode, `dragged ${dy} pixels from Gentle`);
    }
    await page.mouse.up();

    // With Alt held as the drag starts it is ten times finer: 500 pixels down
    // from Powerful is 0.6 of a position (a plain drag would reach bypass).
    await page.keyboard.down('Alt');
    await page.mouse.move(x, y);
    await page.mouse.down();
    await page.keyboard.up('Alt');
    await page.mouse.move(x, y + 500, { steps: 4 });
    await expectMode('Medium', 'a fine drag of 500 pixels down from Powerful');
    await page.mouse.up();

    // A double-click goes back to Medium.
    await page.mouse.click(x, y, { clickCount: 2 });
    await expectMode('Medium', 'after a double-click');
    await page.close();
});

test('a file that is not audio gets one clear line, and the loaded recording stays usable after a good one', async () => {
    const { page, log } = await openPage(session);
    const junk = join(folder, 'notes.wav');
    writeFileSync(junk, 'RIFF but not really a WAV file at all');
    const input = await page.$('#file-input');
    await input.uploadFile(junk);
    await page.waitForSelector('#status.error');
    assert.equal(await page.$eval('#status', (e) => e.textContent), 'notes.wav is not audio this browser can decode');
    assert.equal(await page.$eval('#play-button', (e) => e.disabled), true);

    await loadFile(page, references.flacPath);
    assert.equal(await page.$eval('#status', (e) => e.textContent), '');
    assert.match(await page.$eval('#file-info', (e) => e.textContent), /stereo, 48000 Hz, 0:12\.4/);
    assert.deepEqual(log.pageErrors, []);
    await page.close();
});

test('a mono file dropped on the page plays at its own rate, the same on both speakers', async () => {
    const { page } = await openPage(session, '?capture=1');
    const info = await page.evaluate(async () => {
        // A second of a 44.1 kHz mono tone, dropped as a file would be.
        const { encodeWav } = await import('./wav-file.js');
        const tone = Float32Array.from({ length: 44100 }, (_, i) => 0.25 * Math.sin((2 * Math.PI * 440 * i) / 44100));
        const file = new File([encodeWav(44100, [tone], 'float32')], 'tone.wav', { type: 'audio/wav' });
        const transfer = new DataTransfer();
        transfer.items.add(file);
        document.body.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
        const started = Date.now();
        while (document.querySelector('#play-button').disabled && Date.now() - started < 10000)
            await new Promise((done) => setTimeout(done, 20));
        return document.querySelector('#file-info').textContent;
    });
    assert.equal(info, 'tone.wav: mono, 44100 Hz, 0:01.0');

    await page.click('#play-button');
    await sleep(600);
    const played = await page.evaluate(async () => ({
        rate: window.orvanta.page.context.sampleRate,
        capture: (await window.orvanta.capture()).channels.map((c) => Array.from(c)),
    }));
    assert.equal(played.rate, 44100, 'the context resamples before the chain');
    const [left, right] = played.capture;
    assert.ok(left.length > 8000, `only ${left.length} frames played`);
    assert.ok(left.some((v) => Math.abs(v) > 0.01), 'the tone is silent');
    assert.deepEqual(left, right);
    await page.close();
});

test('once loaded, the page opens and works with its server gone', async () => {
    const offline = await startBrowser();
    try {
        const { page, log } = await openPage(offline);
        await page.evaluate(() => navigator.serviceWorker.ready);
        // The first visit's worker takes the page over; a reload is then its.
        await page.reload({ waitUntil: 'load' });
        await page.waitForFunction(() => navigator.serviceWorker.controller !== null);
        await offline.server.close();

        await page.reload({ waitUntil: 'load' });
        await page.waitForFunction(() => document.documentElement.dataset.ready === 'true', { timeout: 20000 });
        await loadFile(page, references.flacPath);
        await page.click('#play-button');
        await sleep(300);
        const stats = await page.evaluate(() => window.orvanta.stats());
        assert.ok(stats.fedFrames > 0, 'nothing played offline');
        assert.deepEqual(log.pageErrors, []);
    } finally {
        await offline.browser.close();
    }
});

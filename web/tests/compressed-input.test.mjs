// Compressed recordings in the page: each format people record is read from
// the file a piece at a time and gives the samples orvanta-render decodes from
// the same file (the same frames, priming and padding left out); a file with
// more than two channels, a codec the browser cannot decode or damaged data gets
// one line that stays until the next file, and no download.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startBrowser, openPage, loadFile, REPO } from './browser.mjs';
import { runRenderer } from './reference-renders.mjs';
import { readWav, largestDifference } from './wav-reader.mjs';
import { allowDownloads, download } from './downloads.mjs';

const SAMPLE = `${REPO}samples/voice-sample.flac`;
const SAMPLE_FRAMES = 596175;
let session, folder;

before(async () => {
    folder = mkdtempSync(join(tmpdir(), 'orvanta-compressed-'));
    session = await startBrowser();
});

after(async () => {
    await session?.close();
    rmSync(folder, { recursive: true, force: true });
});

/** The sample encoded by the ffmpeg program with `args`, into `name`. */
function encode(name, args, input = SAMPLE) {
    const path = join(folder, name);
    execFileSync('ffmpeg', ['-v', 'error', '-y', ...(Array.isArray(input) ? input : ['-i', input]), ...args, path]);
    return path;
}

// The browser and the renderer decode MP3, AAC, Vorbis and FLAC with the same
// decoders, to the last float bit or one step of it. Opus they decode with two
// different conforming decoders (libopus in the browser, FFmpeg's own in the
// renderer), which part by up to some 7e-4 on speech: the frames still agree.
const SAME_DECODER = 1e-6;
const OTHER_OPUS_DECODER = 2e-3;

const FORMATS = [
    { name: 'MP3 (LAME, 128 kbit/s)', file: 'voice.mp3', args: ['-c:a', 'libmp3lame', '-b:a', '128k'], tolerance: SAME_DECODER },
    { name: 'mono MP3 at 44.1 kHz', file: 'voice-mono.mp3', args: ['-ac', '1', '-ar', '44100', '-c:a', 'libmp3lame', '-b:a', '64k'],
      tolerance: SAME_DECODER },
    { name: 'AAC in M4A', file: 'voice.m4a', args: ['-c:a', 'aac', '-b:a', '128k'], tolerance: SAME_DECODER, shorterByRenderer: true },
    { name: 'Opus in Ogg', file: 'voice.opus', args: ['-c:a', 'libopus', '-b:a', '96k'], tolerance: OTHER_OPUS_DECODER },
    { name: 'Vorbis in Ogg', file: 'voice.ogg', args: ['-c:a', 'libvorbis'], tolerance: SAME_DECODER },
    { name: 'Vorbis in WebM', file: 'voice-vorbis.webm', args: ['-c:a', 'libvorbis'], tolerance: SAME_DECODER },
    { name: 'FLAC', file: 'voice.flac', args: ['-c:a', 'flac'], tolerance: 0 },
    { name: '24-bit FLAC', file: 'voice-24.flac', args: ['-c:a', 'flac', '-sample_fmt', 's32'], tolerance: 0 },
    { name: 'an MP4 with a video track: its audio', file: 'voice-video.mp4',
      input: ['-f', 'lavfi', '-i', 'color=c=black:s=64x64:r=5', '-i', SAMPLE],
      args: ['-shortest', '-map', '0:v', '-map', '1:a', '-c:v', 'mpeg4', '-c:a', 'aac', '-b:a', '128k'], tolerance: SAME_DECODER,
      shorterByRenderer: true },
];

// WebM keeps Opus's priming and end padding in fields the page does not read
// yet (CodecDelay, DiscardPadding): the page gives more frames than the renderer.
const WEBM = [
    { name: 'Opus in WebM', file: 'voice-opus.webm', args: ['-c:a', 'libopus', '-b:a', '96k'], tolerance: OTHER_OPUS_DECODER },
];

/** Loads `path`, downloads it in bypass as 32-bit float and compares it with
    the renderer's bypass decoding of the same file. */
async function compareWithRenderer(t, page, { name, file, args, input, tolerance, shorterByRenderer = false }) {
    const path = encode(file, args, input);
    const rendered = join(folder, `${file}.reference.wav`);
    runRenderer(path, ['--mode', 'bypass'], rendered);
    const expected = readWav(readFileSync(rendered));

    await loadFile(page, path);
    // The previous file's Play button stays enabled while this one is read.
    await page.waitForFunction((name) => document.querySelector('#file-info').textContent.startsWith(`${name}:`)
                                         || document.querySelector('.status.error'), { timeout: 60000 }, file);
    const streamed = await page.evaluate(() => Boolean(window.orvanta.page.audio.source?.compressed));
    assert.ok(streamed, `${name}: not read through the streamed path`);
    await page.focus('#mode-knob');
    await page.keyboard.press('Home'); // bypass
    const saved = await download(page, await allowDownloads(page, folder), 'float32');
    const output = readWav(saved.bytes);

    assert.equal(output.sampleRate, expected.sampleRate, `${name}: sample rate`);
    assert.equal(output.channels.length, expected.channels.length, `${name}: channels`);
    let compared = expected.channels;
    if (shorterByRenderer) {
        // The renderer ends an MP4 at its edit list's length in the movie's
        // time scale, milliseconds as FFmpeg writes it: up to 1 ms short. The
        // page ends it where the sample table does, the recording's own length.
        assert.equal(output.channels[0].length, SAMPLE_FRAMES, `${name}: frames`);
        const short = output.channels[0].length - expected.channels[0].length;
        assert.ok(short >= 0 && short < expected.sampleRate / 1000, `${name}: the renderer's file is ${short} frames shorter`);
        compared = expected.channels.map((c, i) => Float32Array.from(output.channels[i].subarray(0, c.length)));
        t.diagnostic(`${name}: the renderer's file ends ${short} frames before the recording's end`);
        const worstCommon = largestDifference(compared, expected.channels);
        assert.ok(worstCommon.difference <= tolerance, `${name} differs by ${worstCommon.difference}`);
        return;
    }
    assert.equal(output.channels[0].length, expected.channels[0].length, `${name}: frames`);
    const worst = largestDifference(output.channels, compared);
    t.diagnostic(`${name}: ${output.channels[0].length} frames, largest difference from orvanta-render ${worst.difference}`);
    assert.ok(worst.difference <= tolerance, `${name} differs by ${worst.difference} at frame ${worst.frame}`);
}

test('each compressed format is read from the file in pieces and decodes to orvanta-render\'s frames and samples', async (t) => {
    const { page, log } = await openPage(session);
    for (const format of FORMATS)
        await compareWithRenderer(t, page, format);
    assert.deepEqual(log.pageErrors, []);
    assert.deepEqual(session.server.foreign, []);
    await page.close();
});

test('Opus in WebM gives the renderer\'s frames', { todo: 'WebM\'s codec delay and discard padding are not read yet' }, async (t) => {
    const { page } = await openPage(session);
    for (const format of WEBM)
        await compareWithRenderer(t, page, format);
    await page.close();
});

/** A copy of `path` with `count` bytes of noise from the middle on. */
function damaged(path, name, count = 4000) {
    const bytes = readFileSync(path);
    let seed = 12345;
    for (let i = bytes.length >> 1, end = i + count; i < end; ++i) {
        seed = (seed * 1103515245 + 12345) >>> 0;
        bytes[i] = seed >>> 24;
    }
    const out = join(folder, name);
    writeFileSync(out, bytes);
    return out;
}

function cut(path, name) {
    const bytes = readFileSync(path);
    const out = join(folder, name);
    writeFileSync(out, bytes.subarray(0, Math.floor(bytes.length * 2 / 3)));
    return out;
}

test('a file refused gets one line that stays when the target changes, and no download', async () => {
    const mp3 = encode('refused.mp3', ['-c:a', 'libmp3lame', '-b:a', '128k']);
    const m4a = encode('refused.m4a', ['-c:a', 'aac', '-b:a', '128k']);
    const flac = encode('refused.flac', ['-c:a', 'flac']);
    const ogg = encode('refused.ogg', ['-c:a', 'libvorbis']);
    const cases = [
        { path: encode('six.flac', ['-filter_complex', '[0:a]pan=5.1|FL=c0|FR=c1|FC=c0|LFE=c1|BL=c0|BR=c1', '-c:a', 'flac']),
          line: /^six\.flac has 6 channels; Orvanta takes mono or stereo$/ },
        { path: encode('apple.m4a', ['-c:a', 'alac']), line: /^apple\.m4a is .*audio, which this browser cannot decode$/ },
        { path: damaged(m4a, 'noise.m4a'), line: /^noise\.m4a is damaged: / },
        { path: damaged(mp3, 'noise.mp3'), line: /^noise\.mp3 is damaged: its audio stops at/ },
        { path: damaged(flac, 'noise.flac'), line: /^noise\.flac is damaged: its audio stops at/ },
        { path: damaged(ogg, 'noise.ogg'), line: /^noise\.ogg is damaged: / },
        { path: cut(mp3, 'cut.mp3'), line: /^cut\.mp3 is damaged: its audio stops at 8\.\d s of the 12\.4 s it records$/ },
        { path: cut(ogg, 'cut.ogg'), line: /^cut\.ogg is damaged: it was cut off before its end$/ },
    ];
    const { page, log } = await openPage(session);
    for (const { path, line } of cases) {
        // A good file first, so that the refusal is seen to take it away.
        await loadFile(page, SAMPLE);
        const input = await page.$('#file-input');
        await input.uploadFile(path);
        await page.waitForSelector('#status.error', { timeout: 30000 });
        const shown = () => page.$eval('#status', (e) => e.textContent);
        const said = await shown();
        assert.match(said, line);
        assert.equal(await page.$eval('#download-button', (e) => e.disabled), true, `${path}: download offered`);
        assert.equal(await page.$eval('#play-button', (e) => e.disabled), true, `${path}: play offered`);

        await page.select('#target-select', 'broadcast');
        await page.select('#target-select', 'off');
        assert.equal(await shown(), said, 'changing the target took the line away');
        assert.equal(await page.$eval('#status', (e) => e.classList.contains('error')), true);
    }
    // The next file takes it away.
    await loadFile(page, SAMPLE);
    assert.equal(await page.$eval('#status', (e) => e.textContent), '');
    assert.deepEqual(log.pageErrors, []);
    await page.close();
});

test('a browser without WebCodecs decodes a compressed file whole, says so in one line, and still renders it', async () => {
    const mp3 = encode('whole.mp3', ['-c:a', 'libmp3lame', '-b:a', '128k']);
    const page = await session.browser.newPage();
    // As in a browser that has no WebCodecs (on the page; its Workers then get whole channels).
    await page.evaluateOnNewDocument(() => {
        delete window.AudioDecoder;
    });
    await page.goto(`${session.server.origin}/`, { waitUntil: 'load' });
    await page.waitForFunction(() => document.documentElement.dataset.ready === 'true', { timeout: 20000 });
    await loadFile(page, mp3);
    assert.match(await page.$eval('#status', (e) => e.textContent), /^This browser decodes the file whole into memory \(no WebCodecs\)/);
    assert.equal(await page.evaluate(() => window.orvanta.page.audio.source), null);
    const saved = await download(page, await allowDownloads(page, folder), 'float32');
    assert.ok(readWav(saved.bytes).channels[0].length > 590000);
    await page.close();
});

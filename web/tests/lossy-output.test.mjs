// Publishing formats from the page: MP3 (constant bit rate) and Opus in Ogg at
// the renderer's bit rates, gapless (they decode back to the recording's exact
// length), and at a loudness target held on the file as delivered: read by the
// ffmpeg program's ebur128 filter, within 0.3 LU of the target, true peak under
// the ceiling, and within 0.1 LU of orvanta-render's file of the same recording.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdtempSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startBrowser, openPage, loadFile, REPO } from './browser.mjs';
import { runRenderer } from './reference-renders.mjs';
import { allowDownloads, download } from './downloads.mjs';
import { formatChapterTime } from '../page/chapter-list.js';

const SAMPLE = `${REPO}samples/voice-sample.flac`;
const SAMPLE_FRAMES = 596175;
let session, folder;
const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

before(async () => {
    folder = mkdtempSync(join(tmpdir(), 'orvanta-lossy-'));
    session = await startBrowser();
});

after(async () => {
    await session?.close();
    rmSync(folder, { recursive: true, force: true });
});

/** Integrated loudness and true peak as ffmpeg's ebur128 filter reads the file. */
function ebur128(path) {
    const run = spawnSync('ffmpeg', ['-nostats', '-hide_banner', '-i', path, '-af', 'ebur128=peak=true', '-f', 'null', '-'],
                          { encoding: 'utf8' });
    const summary = run.stderr.slice(run.stderr.lastIndexOf('Summary:'));
    const lufs = Number(/I:\s+(-?[\d.]+) LUFS/.exec(summary)?.[1]);
    const peak = Number(/True peak:\s+Peak:\s+(-?[\d.]+|-inf) dBFS/.exec(summary)?.[1]);
    assert.ok(Number.isFinite(lufs) && !Number.isNaN(peak), `ebur128 gave no reading for ${path}`);
    return { lufs, peak };
}

/** What ffprobe says of the file's audio stream, and the frames ffmpeg decodes from it. */
function probe(path) {
    const stream = JSON.parse(execFileSync('ffprobe', ['-v', 'error', '-select_streams', 'a:0', '-show_entries',
                                                       'stream=codec_name,sample_rate,channels,bit_rate:format=format_name,bit_rate',
                                                       '-of', 'json', path]).toString());
    const decoded = execFileSync('ffmpeg', ['-v', 'error', '-i', path, '-f', 'f32le', '-'], { maxBuffer: 1 << 28 });
    const { channels, sample_rate: rate } = stream.streams[0];
    return { ...stream.streams[0], format: stream.format, frames: decoded.length / 4 / channels, sampleRate: Number(rate) };
}

async function chooseMedium(page) {
    await page.focus('#mode-knob');
    await page.keyboard.press('Home');
    await page.keyboard.press('ArrowUp');
    await page.keyboard.press('ArrowUp');
}

const FORMATS = [
    { format: 'mp3', extension: '.mp3', codec: 'mp3', container: /mp3/, kbps: 128 },
    { format: 'opus', extension: '.opus', codec: 'opus', container: /ogg/, kbps: 96 },
];

test('MP3 and Opus downloads at the podcast target: gapless, on target as delivered, as orvanta-render\'s', async (t) => {
    const { page, log } = await openPage(session);
    const downloads = await allowDownloads(page, folder);
    await loadFile(page, SAMPLE);
    await chooseMedium(page);
    await page.select('#target-select', 'podcast');
    for (const { format, extension, codec, container, kbps } of FORMATS) {
        const saved = await download(page, downloads, format, extension);
        assert.match(saved.name, new RegExp(`\\(Orvanta Medium at −16 LUFS\\)\\${extension}$`));
        const said = await page.$eval('#status', (e) => e.textContent);
        assert.match(said, /LUFS as delivered/);

        const probed = probe(saved.path);
        assert.equal(probed.codec_name, codec);
        assert.match(probed.format.format_name, container);
        assert.equal(probed.channels, 2);
        // Gapless: the encoder's delay and padding are recorded, so that the
        // file decodes to the recording's length (Opus at its own 48 kHz, as the sample).
        assert.equal(probed.frames, SAMPLE_FRAMES, `${format}: decodes to ${probed.frames} frames`);
        const bitrate = Number(format === 'mp3' ? probed.bit_rate : probed.format.bit_rate);
        t.diagnostic(`${format}: ${bitrate} bit/s`);
        if (format === 'mp3')
            assert.equal(bitrate, kbps * 1000);
        else
            assert.ok(Math.abs(bitrate - kbps * 1000) < 0.25 * kbps * 1000, `opus at ${bitrate} bit/s`);

        const delivered = ebur128(saved.path);
        t.diagnostic(`${format}: the page's file ${delivered.lufs} LUFS, ${delivered.peak} dBTP`);
        assert.ok(Math.abs(delivered.lufs + 16) <= 0.3, `${format} at ${delivered.lufs} LUFS`);
        assert.ok(delivered.peak <= -1.0, `${format} peaks at ${delivered.peak} dBTP`);

        const reference = join(folder, `reference${extension}`);
        runRenderer(SAMPLE, ['--mode', 'Medium', '--target', 'podcast'], reference);
        const rendered = ebur128(reference);
        t.diagnostic(`${format}: orvanta-render's file ${rendered.lufs} LUFS, ${rendered.peak} dBTP`);
        assert.ok(Math.abs(delivered.lufs - rendered.lufs) <= 0.1,
                  `${format}: ${delivered.lufs} LUFS against the renderer's ${rendered.lufs}`);
    }
    assert.deepEqual(log.pageErrors, []);
    assert.deepEqual(session.server.foreign, []);
    await page.close();
});

test('bit rates: the renderer\'s defaults for mono, a chosen one kept, one out of range refused in one line', async () => {
    const mono = join(folder, 'mono.flac');
    execFileSync('ffmpeg', ['-v', 'error', '-y', '-i', SAMPLE, '-ac', '1', mono]);
    const { page } = await openPage(session);
    const downloads = await allowDownloads(page, folder);
    await loadFile(page, mono);

    await page.select('#format-select', 'mp3');
    assert.equal(await page.$eval('#bitrate-field', (e) => e.hidden), false);
    assert.equal(await page.$eval('#bitrate', (e) => e.placeholder), '64');
    const byDefault = probe((await download(page, downloads, 'mp3', '.mp3')).path);
    assert.equal(Number(byDefault.bit_rate), 64000);
    assert.equal(byDefault.channels, 1);
    assert.equal(byDefault.frames, SAMPLE_FRAMES);

    await page.type('#bitrate', '192');
    const chosen = await download(page, await allowDownloads(page, folder), 'mp3', '.mp3');
    assert.equal(Number(probe(chosen.path).bit_rate), 192000);

    await page.click('#bitrate', { clickCount: 3 });
    await page.type('#bitrate', '500');
    await page.click('#download-button');
    await page.waitForSelector('#status.error');
    assert.equal(await page.$eval('#status', (e) => e.textContent), '--bitrate for MP3 must be a whole number from 32 to 320 kbit/s');

    // Chromium has no AAC encoder: the page says so instead of offering M4A.
    assert.equal(await page.$eval('#aac-note', (e) => e.hidden), false);
    assert.equal(await page.$$eval('#format-select option', (o) => o.some((x) => /M4A|AAC/.test(x.textContent))), false);
    await page.close();
});

test('tags are carried from the input into MP3 and Opus, and can be edited', async () => {
    const tagged = join(folder, 'tagged.mp3');
    execFileSync('ffmpeg', ['-v', 'error', '-y', '-i', SAMPLE, '-c:a', 'libmp3lame', '-b:a', '128k',
                            '-metadata', 'title=Episode 12', '-metadata', 'artist=The Hosts', '-metadata', 'album=The Show',
                            '-metadata', 'date=2024-05-17', '-metadata', 'comment=Recorded at home', '-metadata', 'track=12', tagged]);
    const { page } = await openPage(session);
    await loadFile(page, tagged);
    await page.select('#format-select', 'mp3');
    const shown = await page.$$eval('#tags input', (inputs) => Object.fromEntries(inputs.map((i) => [i.id, i.value])));
    assert.deepEqual(shown, { 'tag-title': 'Episode 12', 'tag-artist': 'The Hosts', 'tag-album': 'The Show',
                              'tag-date': '2024-05-17', 'tag-track': '12', 'tag-comment': 'Recorded at home' });
    await page.click('#tag-title', { clickCount: 3 });
    await page.type('#tag-title', 'Episode 12 (edited)');

    const tagsOf = (path) => {
        const probed = JSON.parse(execFileSync('ffprobe', ['-v', 'error', '-show_entries', 'format_tags:stream_tags', '-of', 'json', path]));
        const all = { ...probed.format?.tags, ...probed.streams?.[0]?.tags };
        return Object.fromEntries(Object.entries(all).map(([k, v]) => [k.toLowerCase(), v]));
    };
    for (const [format, extension] of [['mp3', '.mp3'], ['opus', '.opus']]) {
        const saved = await download(page, await allowDownloads(page, folder), format, extension);
        const tags = tagsOf(saved.path);
        assert.equal(tags.title, 'Episode 12 (edited)', `${format}: ${JSON.stringify(tags)}`);
        assert.equal(tags.artist, 'The Hosts');
        assert.equal(tags.album, 'The Show');
        assert.match(tags.date, /^2024-05-17/);
        assert.match(tags.track, /^12(\/|$)/);
        assert.equal(tags.comment, 'Recorded at home');
        assert.equal(probe(saved.path).frames, SAMPLE_FRAMES, `${format}: tags cost the file its length`);
    }

    await page.click('#tag-track', { clickCount: 3 });
    await page.type('#tag-track', 'twelve');
    await page.click('#download-button');
    await page.waitForSelector('#status.error');
    assert.equal(await page.$eval('#status', (e) => e.textContent), 'the track "twelve" is not a whole number from 1');
    await page.close();
});

/** The chapters as ffprobe reads them: [{ start, end, title }], times in seconds to the millisecond as it prints them. */
function chaptersOf(path) {
    const probed = JSON.parse(execFileSync('ffprobe', ['-v', 'error', '-show_chapters', '-of', 'json', path]).toString());
    return probed.chapters.map((c) => ({ start: c.start_time, end: c.end_time, title: c.tags?.title }));
}

test('chapters are carried from the input into MP3 and Opus as orvanta-render writes them, edited, and a bad list refused', async () => {
    // Each input's own chapters ([ms, title]), so that a file's are told from another's.
    const LENGTH_MS = 12420; // 596,175 frames at 48 kHz
    const asText = (chapters) => chapters.map(([ms, title]) => `${formatChapterTime(ms)} ${title}`).join('\n');
    const asProbed = (chapters) => chapters.map(([ms, title], i) => ({
        start: (ms / 1000).toFixed(6), end: ((chapters[i + 1]?.[0] ?? LENGTH_MS) / 1000).toFixed(6), title }));
    const ffmetadata = (chapters) => {
        const path = join(folder, 'chapters.ffmetadata');
        writeFileSync(path, ';FFMETADATA1\n' + asProbed(chapters).map(({ start, end, title }) =>
            `[CHAPTER]\nTIMEBASE=1/1000\nSTART=${Math.round(start * 1000)}\nEND=${Math.round(end * 1000)}\ntitle=${title}\n`).join(''));
        return path;
    };
    const listFile = join(folder, 'chapters.txt');

    // An MP3 made by FFmpeg (ID3v2.4 CHAP frames), an Opus file by the
    // renderer (Vorbis comments: FFmpeg's Ogg muxer writes chapter times
    // wrong), an M4A by FFmpeg (chapter track and Nero chapter list).
    const inputs = [
        { path: join(folder, 'chapters-in.mp3'), chapters: [[0, 'Cold open'], [1500, 'Interview with Zoë'], [4250, 'Outro']] },
        { path: join(folder, 'chapters-in.opus'), chapters: [[0, 'Welcome'], [2750, 'Main part'], [10_005, 'Credits']] },
        { path: join(folder, 'chapters-in.m4a'), chapters: [[0, 'Start'], [6001, 'Second half']] },
    ];
    execFileSync('ffmpeg', ['-v', 'error', '-y', '-i', SAMPLE, '-i', ffmetadata(inputs[0].chapters), '-map', '0:a', '-map_chapters', '1',
                            '-c:a', 'libmp3lame', '-b:a', '128k', inputs[0].path]);
    writeFileSync(listFile, asText(inputs[1].chapters));
    runRenderer(SAMPLE, ['--mode', 'bypass', '--chapters', listFile], inputs[1].path);
    execFileSync('ffmpeg', ['-v', 'error', '-y', '-i', SAMPLE, '-i', ffmetadata(inputs[2].chapters), '-map', '0:a', '-map_chapters', '1',
                            '-c:a', 'aac', inputs[2].path]);
    for (const { path, chapters } of inputs)
        assert.deepEqual(chaptersOf(path).map(({ start, title }) => [start, title]),
                         asProbed(chapters).map(({ start, title }) => [start, title]), `${path} was not made with its chapters`);

    const formats = [['mp3', '.mp3'], ['opus', '.opus']];
    for (const { path, chapters } of inputs) {
        const { page, log } = await openPage(session);
        await loadFile(page, path);
        await page.select('#format-select', 'mp3');
        assert.equal(await page.$eval('#chapters', (e) => e.value), asText(chapters), `${path}: the chapters shown`);
        // The M4A's length differs from the renderer's by a few frames, so only
        // the MP3 and Opus inputs' downloads are compared.
        if (path.endsWith('.m4a')) {
            await page.close();
            continue;
        }
        for (const [format, extension] of formats) {
            const saved = await download(page, await allowDownloads(page, folder), format, extension);
            const reference = join(folder, `reference-chapters${extension}`);
            runRenderer(path, [], reference);
            const ours = chaptersOf(saved.path);
            const expected = asProbed(chapters);
            assert.deepEqual(ours.map(({ start, title }) => [start, title]), expected.map(({ start, title }) => [start, title]),
                             `${path} to ${format}`);
            // Each lasts until the next, the last until the end (in an Opus file
            // ffprobe ends it where the stream ends, in the renderer's file too).
            assert.deepEqual(ours.slice(0, -1).map((c) => c.end), expected.slice(0, -1).map((c) => c.end));
            if (format === 'mp3')
                assert.equal(ours.at(-1).end, expected.at(-1).end);
            assert.deepEqual(ours, chaptersOf(reference), `${path} to ${format}: not as orvanta-render's file`);
            assert.equal(probe(saved.path).frames, SAMPLE_FRAMES, `${format}: chapters cost the file its length`);
        }
        assert.deepEqual(log.pageErrors, []);
        await page.close();
    }

    // An edited list is what the file gets, as the renderer's --chapters gives it.
    const { page, log } = await openPage(session);
    await loadFile(page, inputs[0].path);
    const edited = '00:00:00 Intro\n\n00:00:07.125 Questions from listeners\n';
    writeFileSync(listFile, edited);
    await page.select('#format-select', 'mp3');
    await page.$eval('#chapters', (e, text) => { e.value = text; }, edited);
    for (const [format, extension] of formats) {
        const saved = await download(page, await allowDownloads(page, folder), format, extension);
        const reference = join(folder, `reference-edited${extension}`);
        runRenderer(inputs[0].path, ['--chapters', listFile], reference);
        const ours = chaptersOf(saved.path);
        assert.deepEqual(ours.map(({ start, title }) => [start, title]),
                         [['0.000000', 'Intro'], ['7.125000', 'Questions from listeners']], format);
        assert.deepEqual(ours, chaptersOf(reference), `${format}: not as orvanta-render's file`);
    }

    // Out of order, past the end, or a line that does not read: one line, and no download.
    const downloads = await allowDownloads(page, folder);
    for (const [text, said] of [
        ['00:00:05 Second\n00:00:01 First', 'the chapter list: line 2 does not start after the chapter before it'],
        ['00:00:00 Start\n00:00:12.420 After the end',
         'the chapter list: line 2 starts at 00:00:12.420, not before the recording ends (00:00:12.420)'],
        ['00:00:00 Start\n00:01 Short', 'the chapter list: line 2 is not "HH:MM:SS[.mmm] Title"'],
    ]) {
        await page.$eval('#chapters', (e, value) => { e.value = value; }, text);
        for (const format of ['mp3', 'opus']) {
            await page.$eval('#status', (e) => { e.textContent = ''; e.classList.remove('error'); });
            await page.select('#format-select', format);
            await page.click('#download-button');
            await page.waitForSelector('#status.error');
            assert.equal(await page.$eval('#status', (e) => e.textContent), said);
        }
    }
    await sleep(500);
    assert.deepEqual(readdirSync(downloads), [], 'a refused list still gave a file');
    assert.deepEqual(log.pageErrors, []);
    await page.close();
});

test('Cancel during a download stops it at once and leaves nothing behind: no file, nothing in the browser\'s storage', async () => {
    const long = join(folder, 'three-minutes.flac');
    execFileSync('ffmpeg', ['-v', 'error', '-y', '-stream_loop', '-1', '-i', SAMPLE, '-t', '180', '-c:a', 'flac', long]);
    // The target's spool kept in the browser's file storage, as for a long file.
    const { page, log } = await openPage(session, '?spool=disk');
    const downloads = await allowDownloads(page, folder);
    await loadFile(page, long);
    await page.select('#target-select', 'podcast');
    const stored = () => page.evaluate(async () => {
        const names = [];
        for await (const name of (await navigator.storage.getDirectory()).keys())
            names.push(name);
        return names;
    });
    // The meters' own render (with its spool) done first.
    await page.waitForFunction(() => window.orvanta.page.audio?.after, { timeout: 120000 });
    assert.deepEqual(await stored(), []);
    for (const format of ['pcm16', 'mp3']) {
        await page.select('#format-select', format);
        await page.click('#download-button');
        // Under way: a phase named in the status line, the Cancel button offered.
        await page.waitForFunction(() => /: (spooling|writing|searching).*%/.test(document.querySelector('#status').textContent),
                                   { timeout: 60000 });
        assert.equal(await page.$eval('#cancel-button', (e) => e.hidden), false);
        await page.click('#cancel-button');
        await page.waitForFunction(() => document.querySelector('#status').textContent === 'Cancelled: nothing was saved.',
                                   { timeout: 30000 });
        assert.equal(await page.$eval('#cancel-button', (e) => e.hidden), true);
        assert.equal(await page.$eval('#download-button', (e) => e.disabled), false);
        await new Promise((done) => setTimeout(done, 500));
        assert.deepEqual(readdirSync(downloads), [], `${format}: a file was saved`);
        assert.deepEqual(await stored(), [], `${format}: left in the browser's storage`);
    }
    assert.deepEqual(log.pageErrors, []);
    await page.close();
});

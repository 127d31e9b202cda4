// Chapters as the page reads, checks and writes them, against orvanta-render:
// the same lists refused, the same ID3v2 CHAP/CTOC frame bodies and Vorbis
// comments written for the same chapters, and chapters read back from files
// that FFmpeg and the renderer made (through the demuxer the page uses).

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { ALL_FORMATS, BufferSource, Input } from 'mediabunny';
import { formatChapterList, MOST_CHAPTERS, parseChapterList } from '../page/chapter-list.js';
import { id3ChapterFrames, readId3Chapters } from '../page/id3-chapter-frames.js';
import { readVorbisChapters, vorbisChapterComments } from '../page/vorbis-chapter-comments.js';
import { readMp4Chapters } from '../page/mp4-chapters.js';
import { rendererPath } from './reference-renders.mjs';
import { REPO } from './paths.mjs';

const SIX_SECONDS_MS = 6000;
let folder, input;

before(() => {
    folder = mkdtempSync(join(tmpdir(), 'orvanta-chapters-'));
    input = join(folder, 'six-seconds.wav');
    execFileSync('ffmpeg', ['-v', 'error', '-y', '-i', `${REPO}samples/voice-sample.flac`, '-t', '6', input]);
});

after(() => rmSync(folder, { recursive: true, force: true }));

/** orvanta-render with `text` as its --chapters file into `output`: { status, stderr }. */
function renderWithChapters(text, output) {
    const file = join(folder, 'chapters.txt');
    writeFileSync(file, text);
    const run = spawnSync(rendererPath(), ['--chapters', file, input, '--overwrite', '-o', join(folder, output)], { encoding: 'utf8' });
    return { status: run.status, stderr: run.stderr.trim() };
}

/** The metadata tags the page's demuxer reads from a file. */
async function tagsOf(path) {
    const demuxed = new Input({ source: new BufferSource(readFileSync(path)), formats: ALL_FORMATS });
    try {
        return await demuxed.getMetadataTags();
    } finally {
        demuxed.dispose?.();
    }
}

/** The ID3v2 tag's frames at the start of an MP3: [{ id, body }], sizes synchsafe from version 2.4 on. */
function id3Frames(bytes) {
    assert.equal(String.fromCharCode(...bytes.subarray(0, 3)), 'ID3');
    const synchsafe = (at) => (bytes[at] << 21) | (bytes[at + 1] << 14) | (bytes[at + 2] << 7) | bytes[at + 3];
    const end = 10 + synchsafe(6);
    const frames = [];
    for (let at = 10; at + 10 <= end && bytes[at] !== 0;) {
        const size = bytes[3] >= 4 ? synchsafe(at + 4) : new DataView(bytes.buffer, bytes.byteOffset).getUint32(at + 4);
        frames.push({ id: String.fromCharCode(...bytes.subarray(at, at + 4)), body: bytes.subarray(at + 10, at + 10 + size) });
        at += 10 + size;
    }
    return frames;
}

test('a chapter list is read as the renderer reads a --chapters file, and refused where it refuses one', () => {
    const cases = [
        // text, the chapters read ([startMs, title]) or the refusal's words
        ['00:00:00 Cold open\n\n00:00:01.5 Interview\n00:00:04.25 Outro\n',
         [[0, 'Cold open'], [1500, 'Interview'], [4250, 'Outro']]],
        ['0:00:00.001\tTabbed  \r\n  \t\r\n00:00:02.010 Windows line ends\r\n', [[1, 'Tabbed'], [2010, 'Windows line ends']]],
        ['00:00:05', 'line 1 is not "HH:MM:SS[.mmm] Title"'],
        ['0:61:00 Too many minutes', 'line 1 is not'],
        ['00:00:60 Too many seconds', 'line 1 is not'],
        ['1234:00:00 Too many hour digits', 'line 1 is not'],
        ['00:00:00.1234 Too fine', 'line 1 is not'],
        ['00:00:01.  No digits after the point', 'line 1 is not'],
        ['00:00:01    ', 'line 1 is not'],
        ['00:00:05 Second\n00:00:01 First', 'line 2 does not start after the chapter before it'],
        ['00:00:01 Same\n\n00:00:01.000 Same again', 'line 3 does not start after'],
    ];
    for (const [text, expected] of cases) {
        const page = parseChapterList(text, SIX_SECONDS_MS);
        const renderer = renderWithChapters(text, 'table.mp3');
        if (typeof expected === 'string') {
            assert.match(page.error ?? '', new RegExp(`^the chapter list: ${expected.replace(/[.[\]()"]/g, '\\$&')}`), text);
            assert.equal(renderer.status, 2, `the renderer took ${JSON.stringify(text)}`);
            assert.ok(renderer.stderr.includes(expected), renderer.stderr);
        } else {
            assert.deepEqual(page, { chapters: expected.map(([startMs, title]) => ({ startMs, title })) }, text);
            assert.equal(renderer.status, 0, renderer.stderr);
        }
    }

    // The page's own limits: nothing typed is no chapters; a chapter must start before the end.
    assert.deepEqual(parseChapterList(' \n\n', SIX_SECONDS_MS), { chapters: [] });
    assert.equal(parseChapterList('00:00:00 Start\n00:00:06 At the very end', SIX_SECONDS_MS).error,
                 'the chapter list: line 2 starts at 00:00:06.000, not before the recording ends (00:00:06.000)');
    assert.deepEqual(parseChapterList('00:00:05.999 Just before the end', SIX_SECONDS_MS).chapters,
                     [{ startMs: 5999, title: 'Just before the end' }]);
    const many = (count) => Array.from({ length: count }, (_, i) => `00:${String(Math.floor(i / 60)).padStart(2, '0')}:`
                                                                       + `${String(i % 60).padStart(2, '0')} Part ${i + 1}`).join('\n');
    assert.equal(parseChapterList(many(MOST_CHAPTERS)).chapters.length, MOST_CHAPTERS);
    assert.equal(parseChapterList(many(MOST_CHAPTERS + 1)).error, 'the chapter list has more than 1000 chapters');
});

test('the list the page shows reads back to the same chapters, hours and milliseconds included', () => {
    const chapters = [{ startMs: 0, title: 'Start' }, { startMs: 61_001, title: 'Zoë: part 2' },
                      { startMs: 3_600_000 * 101 + 59_999, title: 'Late' }];
    const text = formatChapterList(chapters);
    assert.equal(text, '00:00:00.000 Start\n00:01:01.001 Zoë: part 2\n101:00:59.999 Late');
    assert.deepEqual(parseChapterList(text), { chapters });
});

test('the MP3\'s CHAP and CTOC frames and the Opus file\'s comments are those orvanta-render writes', async () => {
    const text = '00:00:00 Cold open\n00:00:01.5 Interview with Zoë\n00:00:04.25 Outro\n';
    const { chapters } = parseChapterList(text, SIX_SECONDS_MS);
    assert.equal(renderWithChapters(text, 'rendered.mp3').status, 0);
    assert.equal(renderWithChapters(text, 'rendered.opus').status, 0);

    const frames = id3Frames(readFileSync(join(folder, 'rendered.mp3')));
    const ours = id3ChapterFrames(chapters, SIX_SECONDS_MS);
    assert.deepEqual(frames.filter((f) => f.id === 'CTOC').map((f) => [...f.body]), [[...ours.CTOC]]);
    assert.deepEqual(frames.filter((f) => f.id === 'CHAP').map((f) => [...f.body]), ours.CHAP.map((body) => [...body]));

    const raw = (await tagsOf(join(folder, 'rendered.opus'))).raw;
    const rendered = Object.fromEntries(Object.entries(raw).filter(([key]) => key.startsWith('CHAPTER')));
    assert.deepEqual(rendered, vorbisChapterComments(chapters));
    // Read back as the page reads an input.
    assert.deepEqual(readVorbisChapters(raw), chapters);
});

test('chapters are read from an MP3\'s ID3v2.3 and 2.4 tags, an M4A\'s chapter list and a FLAC\'s comments, in time order', async () => {
    // Out of order in the file, one without a title; in ID3v2.3 one title long
    // enough that its sizes would read differently as 2.4's synchsafe ones.
    // (FFmpeg's 2.4 writer gives a chapter frame's own size unsynchsafed, which
    // breaks one over 127 bytes: not a file to read.)
    const long = `Interview with Zoë ${'and more '.repeat(20).trim()}`;
    for (const [version, title] of [[3, long], [4, 'Interview with Zoë']]) {
        const metadata = join(folder, 'metadata.txt');
        writeFileSync(metadata, ';FFMETADATA1\n'
                      + `[CHAPTER]\nTIMEBASE=1/1000\nSTART=1500\nEND=4250\ntitle=${title}\n`
                      + '[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=1500\ntitle=Cold open\n'
                      + '[CHAPTER]\nTIMEBASE=1/1000\nSTART=4250\nEND=6000\n');
        const mp3 = join(folder, `id3v2.${version}.mp3`);
        execFileSync('ffmpeg', ['-v', 'error', '-y', '-i', input, '-i', metadata, '-map', '0:a', '-map_chapters', '1',
                                '-c:a', 'libmp3lame', '-id3v2_version', String(version), mp3]);
        assert.deepEqual(readId3Chapters((await tagsOf(mp3)).raw, version),
                         [{ startMs: 0, title: 'Cold open' }, { startMs: 1500, title }, { startMs: 4250, title: 'Chapter 3' }],
                         `ID3v2.${version}`);
    }

    // An M4A's Nero chapter list, which FFmpeg writes beside its chapter track.
    const m4a = join(folder, 'chapters.m4a');
    execFileSync('ffmpeg', ['-v', 'error', '-y', '-i', input, '-i', join(folder, 'metadata.txt'), '-map', '0:a',
                            '-map_chapters', '1', '-c:a', 'aac', m4a]);
    const chpl = (await tagsOf(m4a)).raw?.chpl;
    assert.deepEqual(readMp4Chapters(chpl), [{ startMs: 0, title: 'Cold open' }, { startMs: 1500, title: 'Interview with Zoë' },
                                             { startMs: 4250, title: 'Chapter 3' }]);
    assert.deepEqual(readMp4Chapters(chpl.subarray(0, chpl.length - 3)).length, 2, 'a list cut short keeps what it holds');

    // A FLAC's comments, as the Ogg file's.
    const flac = join(folder, 'chapters.flac');
    execFileSync('ffmpeg', ['-v', 'error', '-y', '-i', input, '-metadata', 'CHAPTER000=00:00:00.000', '-metadata',
                            'CHAPTER000NAME=Cold open', '-metadata', 'CHAPTER001=00:00:01.500', '-metadata',
                            'CHAPTER001NAME=Interview with Zoë', flac]);
    assert.deepEqual(readVorbisChapters((await tagsOf(flac)).raw),
                     [{ startMs: 0, title: 'Cold open' }, { startMs: 1500, title: 'Interview with Zoë' }]);

    // Our frames with the long title (the muxer gives their sizes synchsafe), read back.
    const expected = [{ startMs: 0, title: 'Cold open' }, { startMs: 1500, title: long }, { startMs: 4250, title: 'Outro' }];
    const ours = id3ChapterFrames(expected, SIX_SECONDS_MS);
    assert.deepEqual(readId3Chapters({ CHAP: [ours.CHAP[2], ours.CHAP[0], ours.CHAP[1]] }, 4), expected);
    assert.deepEqual(readId3Chapters({ CHAP: ours.CHAP[0] }, 4), [expected[0]]);
    // A frame cut short is left out rather than read wrong.
    assert.deepEqual(readId3Chapters({ CHAP: [ours.CHAP[0].subarray(0, 10), ours.CHAP[1]] }, 4), [{ startMs: 1500, title: long }]);

    // Vorbis comments by number, out of order, a time that does not read left out.
    assert.deepEqual(readVorbisChapters({ CHAPTER001: '00:00:04.250', CHAPTER001NAME: 'Outro', CHAPTER000: '00:00:00.000',
                                          CHAPTER000NAME: 'Cold open', CHAPTER002: 'soon', CHAPTER002NAME: 'Broken',
                                          CHAPTER003: '01:00:00.5', TITLE: 'Not a chapter' }),
                     [{ startMs: 0, title: 'Cold open' }, { startMs: 4250, title: 'Outro' }, { startMs: 3600500, title: 'Chapter 3' }]);
});

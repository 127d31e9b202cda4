// Chapters in an Ogg file's (or a FLAC's) Vorbis comments:
// CHAPTER000=HH:MM:SS.mmm and CHAPTER000NAME=Title, numbered from 000 in time
// order, as orvanta-render writes them into an Opus file and as players read them.

import { formatChapterTime } from './chapter-list.js';

const key = (i) => `CHAPTER${String(i).padStart(3, '0')}`;

/** The comments for `chapters` ([{ startMs, title }], in time order), in the
    form the muxer's raw tags take: { CHAPTER000: '00:00:00.000', CHAPTER000NAME: 'Title', ... }. */
export function vorbisChapterComments(chapters) {
    const comments = {};
    chapters.forEach(({ startMs, title }, i) => {
        comments[key(i)] = formatChapterTime(startMs);
        comments[`${key(i)}NAME`] = title;
    });
    return comments;
}

const TIME = /^(\d+):(\d{2}):(\d{2})(?:\.(\d{1,3}))?$/;

/** The chapters in a file's comments ({ KEY: value or [values] }, keys in
    capitals as the demuxer gives them): [{ startMs, title }] in time order, a
    chapter without a name named by its number; a time that does not read is left out. */
export function readVorbisChapters(raw) {
    const text = (value) => (Array.isArray(value) ? value[0] : value);
    const chapters = [];
    for (const [name, value] of Object.entries(raw ?? {})) {
        const number = /^CHAPTER(\d{3,})$/.exec(name);
        const time = number && TIME.exec(String(text(value)).trim());
        if (!time)
            continue;
        const [, hours, minutes, seconds, fraction = ''] = time;
        const startMs = ((Number(hours) * 60 + Number(minutes)) * 60 + Number(seconds)) * 1000 + Number(fraction.padEnd(3, '0'));
        const title = text(raw[`${name}NAME`]);
        chapters.push({ number: Number(number[1]), startMs, title: typeof title === 'string' ? title : '' });
    }
    chapters.sort((a, b) => a.startMs - b.startMs || a.number - b.number);
    return chapters.map(({ startMs, title }, i) => ({ startMs, title: title.replace(/[\r\n]+/g, ' ').trim() || `Chapter ${i + 1}` }));
}

// Chapters in the text form orvanta-render's --chapters file takes: one
// "HH:MM:SS[.mmm] Title" a line, in time order, blank lines skipped. The page
// shows a file's chapters this way and reads back what was typed, with the
// renderer's rules and words, so that one list works on both faces.

/** More than this many is refused, as by the renderer. */
export const MOST_CHAPTERS = 1000;

const LINE = /^(\d{1,3}):(\d{2}):(\d{2})(?:\.(\d{1,3}))?[ \t]+(.*)$/;

/** "HH:MM:SS.mmm", as the renderer writes a chapter's start into an Opus file. */
export function formatChapterTime(ms) {
    const two = (n) => String(n).padStart(2, '0');
    return `${two(Math.floor(ms / 3600000))}:${two(Math.floor(ms / 60000) % 60)}:${two(Math.floor(ms / 1000) % 60)}.`
           + String(ms % 1000).padStart(3, '0');
}

/** The chapters ([{ startMs, title }]) as the text the page shows. */
export function formatChapterList(chapters) {
    return chapters.map(({ startMs, title }) => `${formatChapterTime(startMs)} ${title}`).join('\n');
}

/** One line as { startMs, title }, or null when it is not "HH:MM:SS[.mmm] Title". */
function readLine(line) {
    const match = LINE.exec(line);
    if (!match)
        return null;
    const [, hours, minutes, seconds, fraction = '', rest] = match;
    // Trailing white space is not part of a title; a title is needed.
    const title = rest.replace(/[ \t\n\v\f\r]+$/, '');
    if (Number(minutes) > 59 || Number(seconds) > 59 || title === '')
        return null;
    const ms = Number(fraction.padEnd(3, '0'));
    return { startMs: ((Number(hours) * 60 + Number(minutes)) * 60 + Number(seconds)) * 1000 + ms, title };
}

/** The chapters typed into `text` ({ chapters }), none for a blank text, or
    { error } in one line, naming the line at fault; a chapter that starts at or
    after `lengthMs` (the recording's end) is refused too. */
export function parseChapterList(text, lengthMs = Infinity) {
    const chapters = [];
    const lines = text.split('\n');
    for (let i = 0; i < lines.length; ++i) {
        const line = lines[i].replace(/\r$/, '');
        if (/^[ \t]*$/.test(line))
            continue;
        const number = i + 1;
        const chapter = readLine(line);
        if (!chapter)
            return { error: `the chapter list: line ${number} is not "HH:MM:SS[.mmm] Title"` };
        if (chapters.length > 0 && chapter.startMs <= chapters[chapters.length - 1].startMs)
            return { error: `the chapter list: line ${number} does not start after the chapter before it` };
        if (chapter.startMs >= lengthMs)
            return { error: `the chapter list: line ${number} starts at ${formatChapterTime(chapter.startMs)}, `
                            + `not before the recording ends (${formatChapterTime(lengthMs)})` };
        if (chapters.length === MOST_CHAPTERS)
            return { error: `the chapter list has more than ${MOST_CHAPTERS} chapters` };
        chapters.push(chapter);
    }
    return { chapters };
}

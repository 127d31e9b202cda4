// Chapters in an MP3's ID3v2 tag: one CHAP frame per chapter (its element ID,
// start and end in milliseconds, no byte offsets, the title in a TIT2 frame
// inside it) and a CTOC frame listing them in order. The muxer writes the
// frames given to it but has no chapters of its own, so their bodies are made
// here, byte for byte as orvanta-render writes them into an ID3v2.4 tag; and
// read back from a file's tag (ID3v2.3 or 2.4) to carry them over.

const encoder = new TextEncoder();

const ascii = (text) => [...text].map((c) => c.charCodeAt(0));
const be32 = (v) => [(v >>> 24) & 0xff, (v >>> 16) & 0xff, (v >>> 8) & 0xff, v & 0xff];
const synchsafe = (v) => [(v >>> 21) & 0x7f, (v >>> 14) & 0x7f, (v >>> 7) & 0x7f, v & 0x7f];

/** An ID3v2.4 frame (header and body) inside another frame: sizes are synchsafe. */
function subframe(id, body) {
    return [...ascii(id), ...synchsafe(body.length), 0, 0, ...body];
}

/** The frame bodies for `chapters` ([{ startMs, title }], in time order) in a
    file `lengthMs` long: { CTOC: Uint8Array, CHAP: [Uint8Array, ...] }, in the
    form the muxer's raw tags take. Each chapter lasts until the next, the last
    until the end. */
export function id3ChapterFrames(chapters, lengthMs) {
    const elementId = (i) => [...ascii(`ch${i}`), 0];
    const CHAP = chapters.map(({ startMs, title }, i) => {
        const endMs = i + 1 < chapters.length ? chapters[i + 1].startMs : Math.max(startMs, lengthMs);
        // The title in UTF-8 (encoding 3), ended by a zero byte.
        const titleFrame = subframe('TIT2', [3, ...encoder.encode(title), 0]);
        return Uint8Array.from([...elementId(i), ...be32(startMs), ...be32(endMs), ...be32(0xffffffff), ...be32(0xffffffff),
                                ...titleFrame]);
    });
    // Top-level and ordered (flags 3), then the count and each child's ID. The
    // count has one byte: over 255 it wraps, as in the renderer's files;
    // players go by the CHAP frames.
    const CTOC = Uint8Array.from([...ascii('toc'), 0, 3, chapters.length & 0xff, ...chapters.flatMap((_, i) => elementId(i))]);
    return { CTOC, CHAP };
}

/** Text in one of ID3v2's four encodings, up to its terminator. */
function decodeText(encoding, bytes) {
    if (encoding === 1 || encoding === 2) {
        let end = 0;
        while (end + 1 < bytes.length && (bytes[end] !== 0 || bytes[end + 1] !== 0))
            end += 2;
        const text = bytes.subarray(0, end);
        if (encoding === 2)
            return new TextDecoder('utf-16be').decode(text);
        const bigEndian = text[0] === 0xfe && text[1] === 0xff;
        return new TextDecoder(bigEndian ? 'utf-16be' : 'utf-16le').decode(text.subarray(2));
    }
    const zero = bytes.indexOf(0);
    const text = bytes.subarray(0, zero < 0 ? bytes.length : zero);
    return encoding === 3 ? new TextDecoder().decode(text) : String.fromCharCode(...text);
}

/** One CHAP frame's body as { startMs, title }, or null when it is cut short. */
function readChapFrame(body, majorVersion) {
    const idEnd = body.indexOf(0);
    if (idEnd < 0 || body.length < idEnd + 17)
        return null;
    const view = new DataView(body.buffer, body.byteOffset, body.byteLength);
    const startMs = view.getUint32(idEnd + 1);
    let title = null;
    // Frames inside it: ID, size (synchsafe from ID3v2.4 on), flags, body.
    for (let at = idEnd + 17; at + 10 <= body.length;) {
        const id = String.fromCharCode(...body.subarray(at, at + 4));
        const raw = view.getUint32(at + 4);
        const size = majorVersion >= 4 ? ((raw >>> 24) << 21) | (((raw >>> 16) & 0x7f) << 14) | (((raw >>> 8) & 0x7f) << 7)
                                         | (raw & 0x7f)
                                       : raw;
        const frame = body.subarray(at + 10, Math.min(body.length, at + 10 + size));
        if (id === 'TIT2' && frame.length > 0)
            title = decodeText(frame[0], frame.subarray(1));
        at += 10 + size;
    }
    return { startMs, title };
}

/** The chapters in a tag's raw frames ({ CHAP: body or [bodies] }, as the
    demuxer gives them) of an ID3v2.`majorVersion` tag: [{ startMs, title }] in
    time order, a chapter without a title named by its number. */
export function readId3Chapters(raw, majorVersion) {
    const bodies = raw?.CHAP instanceof Uint8Array ? [raw.CHAP] : Array.isArray(raw?.CHAP) ? raw.CHAP : [];
    const chapters = bodies.map((body) => readChapFrame(body, majorVersion)).filter(Boolean);
    chapters.sort((a, b) => a.startMs - b.startMs);
    // One line each in the page's list: a line break in a title becomes a space.
    return chapters.map(({ startMs, title }, i) => ({ startMs, title: title?.replace(/[\r\n]+/g, ' ').trim() || `Chapter ${i + 1}` }));
}

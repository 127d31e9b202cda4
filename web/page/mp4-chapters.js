// Chapters in an MP4 or M4A file's Nero chapter list ('chpl' in the user data),
// which FFmpeg, and so orvanta-render, writes beside its chapter track: each a
// start in units of 100 ns and a title of up to 255 bytes of UTF-8.

/** The chapters in a 'chpl' atom's body (as the demuxer's raw tags give it):
    [{ startMs, title }] in time order, a chapter without a title named by its
    number; what is cut short is left out. */
export function readMp4Chapters(body) {
    if (!(body instanceof Uint8Array) || body.length < 5)
        return [];
    const view = new DataView(body.buffer, body.byteOffset, body.byteLength);
    // Version and flags, then (from version 1 on) four reserved bytes, then the count.
    let at = body[0] >= 1 ? 8 : 4;
    const count = body[at++] ?? 0;
    const chapters = [];
    for (let i = 0; i < count && at + 9 <= body.length; ++i) {
        const startMs = Math.round(Number(view.getBigUint64(at)) / 10000);
        const length = body[at + 8];
        if (at + 9 + length > body.length)
            break;
        const title = new TextDecoder().decode(body.subarray(at + 9, at + 9 + length));
        chapters.push({ startMs, title });
        at += 9 + length;
    }
    chapters.sort((a, b) => a.startMs - b.startMs);
    return chapters.map(({ startMs, title }, i) => ({ startMs, title: title.replace(/[\r\n]+/g, ' ').trim() || `Chapter ${i + 1}` }));
}

// Where a compressed recording's audio ends, as the file records it: the last
// frames the encoder added to fill its final packet are not the recording's.
// mediabunny leaves the priming out at the start; the end it leaves to us.
// Only the one field each format keeps this in is read (the MP3 encoder tag's
// padding, the last Ogg page's granule position, an MP4's sample table and edit
// list as mediabunny reads them); elsewhere the decoded end stands.

const MP3_DECODER_DELAY = 529;

async function bytes(file, at, length) {
    return new Uint8Array(await file.slice(at, at + length).arrayBuffer());
}

const text = (b, at, length) => String.fromCharCode(...b.subarray(at, at + length));

/** The padding an MP3's encoder tag records (in its first frame, after any ID3v2 tag), or 0. */
async function mp3Padding(file) {
    let at = 0;
    const id3 = await bytes(file, 0, 10);
    if (text(id3, 0, 3) === 'ID3' && id3.length === 10) {
        const size = (id3[6] << 21) | (id3[7] << 14) | (id3[8] << 7) | id3[9];
        at = 10 + size + (id3[5] & 0x10 ? 10 : 0);
    }
    const head = await bytes(file, at, 4096);
    const start = head.findIndex((b, i) => b === 0xff && (head[i + 1] & 0xe0) === 0xe0);
    if (start < 0)
        return 0;
    const mpeg1 = ((head[start + 1] >> 3) & 3) === 3;
    const mono = ((head[start + 3] >> 6) & 3) === 3;
    const xing = start + (mpeg1 ? (mono ? 21 : 36) : (mono ? 13 : 21));
    if (!['Xing', 'Info'].includes(text(head, xing, 4)))
        return 0;
    const flags = head[xing + 7];
    const tag = xing + 8 + (flags & 1 ? 4 : 0) + (flags & 2 ? 4 : 0) + (flags & 4 ? 100 : 0) + (flags & 8 ? 4 : 0);
    if (tag + 24 > head.length || !['LAME', 'Lavf', 'Lavc'].includes(text(head, tag, 4)))
        return 0;
    const padding = ((head[tag + 22] & 0x0f) << 8) | head[tag + 23];
    return Math.max(0, padding - MP3_DECODER_DELAY);
}

/** The granule position of an Ogg file's last page, the end of its audio at
    the codec's rate; null when there is none. Throws when that page does not
    close the stream: the file was cut short. */
async function lastOggGranule(file) {
    const tail = await bytes(file, Math.max(0, file.size - 65536), 65536);
    for (let i = tail.length - 27; i >= 0; --i) {
        if (text(tail, i, 4) !== 'OggS' || tail[i + 4] !== 0)
            continue;
        if (!(tail[i + 5] & 4))
            throw new Error(`${file.name} is damaged: it was cut off before its end`);
        const view = new DataView(tail.buffer, tail.byteOffset + i + 6, 8);
        const granule = view.getUint32(0, true) + view.getUint32(4, true) * 4294967296;
        return granule === 0xffffffff * 4294967296 + 0xffffffff ? null : granule;
    }
    return null;
}

/** The frame the recording ends at, on mediabunny's time line (priming already
    left out); `decoded` when the file records nothing else. */
export async function recordedEndFrame(file, input, track, decoded) {
    const format = (await input.getFormat()).name;
    if (track.codec === 'mp3')
        return decoded - await mp3Padding(file);
    if (format === 'Ogg' && (track.codec === 'opus' || track.codec === 'vorbis')) {
        const granule = await lastOggGranule(file);
        if (granule === null)
            return decoded;
        if (track.codec === 'vorbis')
            return granule;
        // An Opus granule counts the pre-skip, which the decoded samples do not.
        const description = (await track.getDecoderConfig()).description;
        const head = ArrayBuffer.isView(description)
            ? new Uint8Array(description.buffer, description.byteOffset, description.byteLength) : new Uint8Array(description);
        return granule - (head[10] | (head[11] << 8));
    }
    // An MP4 ends where its sample table and edit list say, before the
    // padding that fills its last packet.
    if (format === 'MP4' || format === 'QuickTime File Format') {
        const end = Math.round((await track.computeDuration()) * track.sampleRate);
        return end > 0 ? end : decoded;
    }
    return decoded;
}

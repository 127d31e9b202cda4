// Publishing formats out of the page: MP3 (constant bit rate, LAME compiled to
// WebAssembly, @mediabunny/mp3-encoder) and Opus in Ogg (the browser's WebCodecs
// encoder), muxed by mediabunny. Bit rates and their defaults are
// orvanta-render's --bitrate. Each file is gapless: it records the encoder's
// delay and padding, so that it decodes back to exactly the frames put in.

import { AudioSample, AudioSampleSource, BufferTarget, canEncodeAudio, Mp3OutputFormat, OggOutputFormat, Output }
    from './vendor/mediabunny.js';
import { registerMp3Encoder } from './vendor/mediabunny-mp3-encoder.js';
import { id3ChapterFrames } from './id3-chapter-frames.js';
import { vorbisChapterComments } from './vorbis-chapter-comments.js';

export const LOSSY_FORMATS = Object.freeze({
    mp3: { label: 'MP3', extension: 'mp3', codec: 'mp3', lowest: 32, highest: 320, stereoKbps: 128, monoKbps: 64 },
    opus: { label: 'Opus (Ogg)', extension: 'opus', codec: 'opus', lowest: 6, highest: 510, stereoKbps: 96, monoKbps: 48 },
});

// The rates an MP3 can have (MPEG-1, 2 and 2.5); Opus always runs at 48 kHz.
const MP3_RATES = [48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000];
const OPUS_RATE = 48000;

/** The bit rate asked for (text, empty for the default) as kbit/s, or { error } as the renderer words it. */
export function parseBitrate(formatName, text, numChannels) {
    const format = LOSSY_FORMATS[formatName];
    if (text.trim() === '')
        return { kbps: numChannels === 1 ? format.monoKbps : format.stereoKbps };
    const kbps = Number(text);
    if (!Number.isInteger(kbps) || kbps < format.lowest || kbps > format.highest)
        return { error: `--bitrate for ${format.label} must be a whole number from ${format.lowest} to ${format.highest} kbit/s` };
    return { kbps };
}

let mp3Registered = false;

export const TAG_NAMES = ['title', 'artist', 'album', 'date', 'comment', 'track'];

/** The tags as typed ({ name: text }) for the muxer, or { error } in one line.
    A date is a year, year-month or year-month-day; a track a positive whole number. */
export function parseTags(texts) {
    const tags = {};
    for (const name of TAG_NAMES) {
        const text = (texts[name] ?? '').trim();
        if (text === '')
            continue;
        if (name === 'date') {
            const match = /^(\d{4})(?:-(\d{2})(?:-(\d{2}))?)?$/.exec(text);
            const date = match && new Date(Date.UTC(Number(match[1]), Number(match[2] ?? 1) - 1, Number(match[3] ?? 1)));
            if (!date || Number.isNaN(date.getTime()))
                return { error: `the date "${text}" is not a year, year-month or year-month-day (2024, 2024-05, 2024-05-17)` };
            tags.date = date;
        } else if (name === 'track') {
            if (!/^[1-9]\d*$/.test(text))
                return { error: `the track "${text}" is not a whole number from 1` };
            tags.trackNumber = Number(text);
        } else {
            tags[name] = text;
        }
    }
    return { tags };
}

/** Whether this browser can write AAC (M4A): Chromium has no AAC encoder. */
export async function canEncodeAac() {
    return canEncodeAudio('aac', { numberOfChannels: 2, sampleRate: 48000, bitrate: 128000 }).catch(() => false);
}

/** One lossy file, its samples added in order, kept in memory (some 58 MB an hour at 128 kbit/s). */
export class LossyEncoder {
    static async open(formatName, { sampleRate, numChannels, length, kbps, tags = null, chapters = [] }) {
        const format = LOSSY_FORMATS[formatName];
        if (formatName === 'mp3') {
            if (!MP3_RATES.includes(sampleRate))
                throw new Error(`MP3 has no ${sampleRate} Hz: choose Opus or WAV`);
            if (!mp3Registered) {
                registerMp3Encoder();
                mp3Registered = true;
            }
        }
        const config = { codec: format.codec, bitrate: kbps * 1000 };
        if (formatName === 'opus' && sampleRate !== OPUS_RATE)
            config.transform = { sampleRate: OPUS_RATE };
        const target = new BufferTarget();
        const output = new Output({ format: formatName === 'mp3' ? new Mp3OutputFormat() : new OggOutputFormat(), target });
        const source = new AudioSampleSource(config);
        output.addAudioTrack(source);
        const metadata = { ...tags };
        // Chapters go in as raw tags: CHAP and CTOC frames in the MP3's ID3v2
        // tag, CHAPTERnnn comments in the Opus file's.
        if (chapters.length > 0)
            metadata.raw = formatName === 'mp3' ? id3ChapterFrames(chapters, Math.round(length / sampleRate * 1000))
                                                : vorbisChapterComments(chapters);
        if (Object.keys(metadata).length > 0)
            output.setMetadataTags(metadata);
        await output.start();
        return new LossyEncoder(formatName, output, target, source, sampleRate, numChannels, length);
    }

    constructor(formatName, output, target, source, sampleRate, numChannels, length) {
        Object.assign(this, { formatName, output, target, source, sampleRate, numChannels, length });
        this.position = 0;
    }

    /** The next `count` frames, one Float32Array per channel. */
    async add(channels, count) {
        const data = new Float32Array(count * this.numChannels);
        for (let c = 0; c < this.numChannels; ++c)
            data.set(channels[c].subarray(0, count), c * count);
        const sample = new AudioSample({ data, format: 'f32-planar', numberOfChannels: this.numChannels,
                                         sampleRate: this.sampleRate, timestamp: this.position / this.sampleRate });
        try {
            await this.source.add(sample);
        } finally {
            sample.close();
        }
        this.position += count;
    }

    /** The finished file's bytes, its end marked where the frames put in end. */
    async finish() {
        await this.output.finalize();
        const bytes = new Uint8Array(this.target.buffer);
        if (this.formatName === 'mp3')
            markMp3Padding(bytes, this.length);
        else
            markOggEnd(bytes, Math.round(this.length * OPUS_RATE / this.sampleRate));
        return bytes;
    }

    async cancel() {
        await this.output.cancel().catch(() => {});
    }
}

const MP3_DECODER_DELAY = 529;

/** CRC-16 (polynomial 0x8005, reflected), as the MP3 encoder tag checks itself. */
function crc16(bytes) {
    let crc = 0;
    for (const byte of bytes) {
        crc ^= byte;
        for (let bit = 0; bit < 8; ++bit)
            crc = (crc >>> 1) ^ (crc & 1 ? 0xa001 : 0);
    }
    return crc;
}

/** Writes the padding into the encoder tag of the MP3's first frame: the frames
    the encoder added after the last one put in, which decoders leave out. The
    muxer records the delay but not this. */
function markMp3Padding(whole, length) {
    // After the ID3v2 tag, when the file has one.
    let start = 0;
    if (whole[0] === 0x49 && whole[1] === 0x44 && whole[2] === 0x33)
        start = 10 + ((whole[6] << 21) | (whole[7] << 14) | (whole[8] << 7) | whole[9]) + (whole[5] & 0x10 ? 10 : 0);
    const bytes = whole.subarray(start);
    const mpeg1 = ((bytes[1] >> 3) & 3) === 3;
    const mono = ((bytes[3] >> 6) & 3) === 3;
    const xing = mpeg1 ? (mono ? 21 : 36) : (mono ? 13 : 21);
    const text = (at) => String.fromCharCode(...bytes.subarray(at, at + 4));
    if (bytes[0] !== 0xff || !['Xing', 'Info'].includes(text(xing)))
        throw new Error('the MP3 file has no header frame to record its length in');
    const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    const flags = view.getUint32(xing + 4);
    if (!(flags & 1))
        throw new Error('the MP3 file does not record its frame count');
    const frames = view.getUint32(xing + 8);
    const tag = xing + 8 + 4 + (flags & 2 ? 4 : 0) + (flags & 4 ? 100 : 0) + (flags & 8 ? 4 : 0);
    if (text(tag) !== 'LAME')
        throw new Error('the MP3 file has no encoder tag to record its delay in');
    const delay = (bytes[tag + 21] << 4) | (bytes[tag + 22] >> 4);
    const padding = frames * (mpeg1 ? 1152 : 576) - delay - length;
    if (padding < MP3_DECODER_DELAY || padding > 4095)
        throw new Error(`the MP3 encoder gave ${frames} frames for ${length} samples`);
    bytes[tag + 22] = (bytes[tag + 22] & 0xf0) | (padding >> 8);
    bytes[tag + 23] = padding & 0xff;
    view.setUint16(tag + 34, crc16(bytes.subarray(0, tag + 34)));
}

const OGG_CRC = (() => {
    const table = new Uint32Array(256);
    for (let i = 0; i < 256; ++i) {
        let r = i << 24;
        for (let bit = 0; bit < 8; ++bit)
            r = r & 0x80000000 ? (r << 1) ^ 0x04c11db7 : r << 1;
        table[i] = r >>> 0;
    }
    return table;
})();

/** Sets the granule position of the Ogg Opus file's last page to where the
    audio put in ends (counted with the pre-skip), so that the encoder's
    padding of its last packet is cut: the muxer counts whole packets. */
function markOggEnd(bytes, frames48k) {
    let page = -1;
    for (let i = bytes.length - 27; i >= 0; --i)
        if (bytes[i] === 0x4f && bytes[i + 1] === 0x67 && bytes[i + 2] === 0x67 && bytes[i + 3] === 0x53 && (bytes[i + 5] & 4)) {
            page = i;
            break;
        }
    if (page < 0)
        throw new Error('the Ogg file has no last page');
    const view = new DataView(bytes.buffer, bytes.byteOffset);
    // The pre-skip, from the identification header in the first page's packet.
    const head = bytes.findIndex((b, i) => b === 0x4f && String.fromCharCode(...bytes.subarray(i, i + 8)) === 'OpusHead');
    const preSkip = view.getUint16(head + 10, true);
    const granule = preSkip + frames48k;
    const recorded = view.getUint32(page + 6, true) + view.getUint32(page + 10, true) * 4294967296;
    if (granule > recorded || recorded - granule >= 960 * 3)
        throw new Error(`the Opus encoder's last page ends at ${recorded}, not near ${granule}`);
    view.setUint32(page + 6, granule % 4294967296, true);
    view.setUint32(page + 10, Math.floor(granule / 4294967296), true);
    const size = 27 + bytes[page + 26] + bytes.subarray(page + 27, page + 27 + bytes[page + 26]).reduce((a, b) => a + b, 0);
    view.setUint32(page + 22, 0, true);
    let crc = 0;
    for (const byte of bytes.subarray(page, page + size))
        crc = ((crc << 8) ^ OGG_CRC[((crc >>> 24) ^ byte) & 0xff]) >>> 0;
    view.setUint32(page + 22, crc, true);
}

// WAV files of the rendered audio: 32-bit float as the chain made it, or 16 or
// 24-bit integers rounded the way orvanta-render rounds them.

import { TpdfDither, RENDER_DITHER_SEED } from './tpdf-dither.js';

export const WAV_FORMATS = Object.freeze({
    float32: { bits: 32, float: true, label: '32-bit float' },
    pcm24: { bits: 24, float: false, label: '24-bit' },
    pcm16: { bits: 16, float: false, label: '16-bit' },
});

const RIFF_LIMIT = 0xffffffff;

/** The sample as the file's integer: scaled by 2^(bits - 1) (so it reads back as
    the same value), with `dither`, TPDF dither of +-1 step added except to exact
    zeros (digital silence stays silent), rounded half away from zero, held
    inside the format's range. NaN has no integer and becomes silence. */
function toInteger(sample, scale, dither) {
    let value = Number.isNaN(sample) ? 0 : sample * scale;
    if (dither) {
        // Drawn for every sample, so each sample's noise depends only on its place.
        const noise = dither.next();
        if (value !== 0)
            value += noise;
    }
    const rounded = value < 0 ? -Math.round(-value) : Math.round(value);
    return Math.min(scale - 1, Math.max(-scale, rounded));
}

/** The header of a WAV file of `frames` frames; throws when the audio does
    not fit in one. */
export function wavHeader(sampleRate, numChannels, frames, formatName) {
    const format = WAV_FORMATS[formatName];
    if (!format)
        throw new Error(`unknown WAV format "${formatName}"`);

    const blockAlign = numChannels * (format.bits / 8);
    const dataBytes = frames * blockAlign;
    // Non-PCM formats carry cbSize and a fact chunk.
    const fmtBytes = format.float ? 18 : 16;
    const headerBytes = 12 + 8 + fmtBytes + (format.float ? 12 : 0) + 8;

    if (headerBytes - 8 + dataBytes > RIFF_LIMIT)
        throw new Error('the rendered audio is larger than a WAV file can hold (4 GiB)');

    const header = new Uint8Array(headerBytes);
    const view = new DataView(header.buffer);
    let at = 0;
    const text = (s) => { for (const ch of s) view.setUint8(at++, ch.charCodeAt(0)); };
    const u32 = (v) => { view.setUint32(at, v, true); at += 4; };
    const u16 = (v) => { view.setUint16(at, v, true); at += 2; };

    text('RIFF'); u32(headerBytes - 8 + dataBytes); text('WAVE');
    text('fmt '); u32(fmtBytes);
    u16(format.float ? 3 : 1); u16(numChannels); u32(sampleRate); u32(sampleRate * blockAlign);
    u16(blockAlign); u16(format.bits);
    if (format.float) {
        u16(0);
        text('fact'); u32(4); u32(frames);
    }
    text('data'); u32(dataBytes);
    return header;
}

/** Turns blocks of samples into a WAV file's data bytes, one block after the
    other. Integer samples are rounded plainly, as orvanta-render writes a file
    whose level no target changed (so bypass gives a 16-bit recording back bit
    for bit); with `dither`, with the renderer's TPDF dither running on across
    blocks as over one file. With `rounded`, integer samples come already
    rounded (and dithered) on the format's grid, as a loudness target writes
    them, and only take their bytes. */
export class WavSampleWriter {
    constructor(numChannels, formatName, { rounded = false, dither = false } = {}) {
        const format = WAV_FORMATS[formatName];
        if (!format)
            throw new Error(`unknown WAV format "${formatName}"`);
        this.format = format;
        this.numChannels = numChannels;
        this.rounded = rounded;
        this.bytesPerSample = format.bits / 8;
        this.dithers = Array.from({ length: numChannels },
                                  (_, c) => (dither ? new TpdfDither(RENDER_DITHER_SEED + BigInt(c)) : null));
    }

    /** The bytes of `count` frames of the channels (a new array each time). */
    encode(channels, count) {
        const numChannels = this.numChannels;
        if (this.format.float) {
            // Interleaved apart, then as bytes (little-endian, as every browser is).
            const samples = new Float32Array(count * numChannels);
            for (let c = 0; c < numChannels; ++c) {
                const channel = channels[c];
                for (let i = 0, out = c; i < count; ++i, out += numChannels)
                    samples[out] = channel[i];
            }
            return new Uint8Array(samples.buffer);
        }

        const bytesPerSample = this.bytesPerSample;
        const blockAlign = numChannels * bytesPerSample;
        const scale = 2 ** (this.format.bits - 1);
        if (this.rounded && bytesPerSample === 2) {
            // Whole steps already: each sample times the scale is its integer.
            const samples = new Int16Array(count * numChannels);
            for (let c = 0; c < numChannels; ++c) {
                const channel = channels[c];
                for (let i = 0, out = c; i < count; ++i, out += numChannels)
                    samples[out] = Math.min(scale - 1, Math.max(-scale, channel[i] * scale));
            }
            return new Uint8Array(samples.buffer);
        }
        const bytes = new Uint8Array(count * blockAlign);
        for (let c = 0; c < numChannels; ++c) {
            const channel = channels[c];
            const dither = this.dithers[c];
            for (let i = 0, out = c * bytesPerSample; i < count; ++i, out += blockAlign) {
                const value = this.rounded ? Math.min(scale - 1, Math.max(-scale, Math.round(channel[i] * scale)))
                                           : toInteger(channel[i], scale, dither);
                bytes[out] = value & 0xff;
                bytes[out + 1] = (value >> 8) & 0xff;
                if (bytesPerSample === 3)
                    bytes[out + 2] = (value >> 16) & 0xff;
            }
        }
        return bytes;
    }
}

/** Returns the bytes of a WAV file (integers with dither when `dither`); throws
    when the audio does not fit in one. */
export function encodeWav(sampleRate, channels, formatName, onProgress = () => {}, { dither = false } = {}) {
    const numChannels = channels.length;
    const frames = numChannels > 0 ? channels[0].length : 0;
    const header = wavHeader(sampleRate, numChannels, frames, formatName);
    const writer = new WavSampleWriter(numChannels, formatName, { dither });
    const blockAlign = numChannels * writer.bytesPerSample;
    const bytes = new Uint8Array(header.length + frames * blockAlign);
    bytes.set(header);

    // A stretch at a time, with progress between stretches.
    const stretch = 65536;
    for (let start = 0; start < frames; start += stretch) {
        const end = Math.min(frames, start + stretch);
        bytes.set(writer.encode(channels.map((c) => c.subarray(start, end)), end - start), header.length + start * blockAlign);
        onProgress(end / frames);
    }
    return bytes.buffer;
}

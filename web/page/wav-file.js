// WAV files of the rendered audio: 32-bit float as the chain made it, or 16 or
// 24-bit integers rounded the way orvanta-render rounds them.

import { TpdfDither, RENDER_DITHER_SEED } from './tpdf-dither.js';

export const WAV_FORMATS = Object.freeze({
    float32: { bits: 32, float: true, label: '32-bit float' },
    pcm24: { bits: 24, float: false, label: '24-bit, TPDF dither' },
    pcm16: { bits: 16, float: false, label: '16-bit, TPDF dither' },
});

const RIFF_LIMIT = 0xffffffff;

/** The sample as the file's integer: scaled by 2^(bits - 1) (so it reads back as
    the same value), TPDF dither of +-1 step added except to exact zeros (digital
    silence stays silent), rounded half away from zero, held inside the format's
    range. NaN has no integer and becomes silence. */
function toInteger(sample, scale, dither) {
    let value = Number.isNaN(sample) ? 0 : sample * scale;
    // Drawn for every sample, so each sample's noise depends only on its place.
    const noise = dither.next();
    if (value !== 0)
        value += noise;
    const rounded = value < 0 ? -Math.round(-value) : Math.round(value);
    return Math.min(scale - 1, Math.max(-scale, rounded));
}

/** Returns the bytes of a WAV file; throws when the audio does not fit in one. */
export function encodeWav(sampleRate, channels, formatName, onProgress = () => {}) {
    const format = WAV_FORMATS[formatName];
    if (!format)
        throw new Error(`unknown WAV format "${formatName}"`);

    const numChannels = channels.length;
    const frames = numChannels > 0 ? channels[0].length : 0;
    const bytesPerSample = format.bits / 8;
    const blockAlign = numChannels * bytesPerSample;
    const dataBytes = frames * blockAlign;
    // Non-PCM formats carry cbSize and a fact chunk.
    const fmtBytes = format.float ? 18 : 16;
    const headerBytes = 12 + 8 + fmtBytes + (format.float ? 12 : 0) + 8;

    if (headerBytes - 8 + dataBytes > RIFF_LIMIT)
        throw new Error('the rendered audio is larger than a WAV file can hold (4 GiB)');

    const buffer = new ArrayBuffer(headerBytes + dataBytes);
    const view = new DataView(buffer);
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

    // Written a stretch at a time, one channel after the other, with progress
    // between stretches.
    const stretch = 65536;
    if (format.float) {
        // The data starts at byte 58, where no Float32Array can: interleave
        // apart, then copy the bytes (little-endian, as every browser is).
        const samples = new Float32Array(frames * numChannels);
        for (let start = 0; start < frames; start += stretch) {
            const end = Math.min(frames, start + stretch);
            for (let c = 0; c < numChannels; ++c) {
                const channel = channels[c];
                for (let i = start, out = start * numChannels + c; i < end; ++i, out += numChannels)
                    samples[out] = channel[i];
            }
            onProgress(end / frames);
        }
        new Uint8Array(buffer, at).set(new Uint8Array(samples.buffer));
    } else {
        const scale = 2 ** (format.bits - 1);
        const bytes = new Uint8Array(buffer, at);
        const dithers = channels.map((_, c) => new TpdfDither(RENDER_DITHER_SEED + BigInt(c)));
        for (let start = 0; start < frames; start += stretch) {
            const end = Math.min(frames, start + stretch);
            for (let c = 0; c < numChannels; ++c) {
                const channel = channels[c];
                const dither = dithers[c];
                for (let i = start, out = (start * numChannels + c) * bytesPerSample; i < end; ++i, out += blockAlign) {
                    const value = toInteger(channel[i], scale, dither);
                    bytes[out] = value & 0xff;
                    bytes[out + 1] = (value >> 8) & 0xff;
                    if (bytesPerSample === 3)
                        bytes[out + 2] = (value >> 16) & 0xff;
                }
            }
            onProgress(end / frames);
        }
    }

    return buffer;
}

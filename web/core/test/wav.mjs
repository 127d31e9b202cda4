// Just enough WAV for the core's tests: 16 and 24-bit integer and 32-bit float
// PCM in, 32-bit float and 16 or 24-bit integer out, channels kept apart.

import { readFileSync, writeFileSync } from 'node:fs';

const WAVE_FORMAT_PCM = 1;
const WAVE_FORMAT_IEEE_FLOAT = 3;
const WAVE_FORMAT_EXTENSIBLE = 0xfffe;

/** { sampleRate, channels: [Float32Array, ...] } of a WAV file. Integers are
    scaled by 1 / 2^(bits-1), so every value is exact in a float. */
export function readWav(path) {
    const bytes = readFileSync(path);
    const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    if (bytes.toString('ascii', 0, 4) !== 'RIFF' || bytes.toString('ascii', 8, 12) !== 'WAVE')
        throw new Error(`${path} is not a WAV file`);

    let format = null;
    for (let offset = 12; offset + 8 <= bytes.length;) {
        const id = bytes.toString('ascii', offset, offset + 4);
        const size = view.getUint32(offset + 4, true);
        const body = offset + 8;

        if (id === 'fmt ') {
            let tag = view.getUint16(body, true);
            if (tag === WAVE_FORMAT_EXTENSIBLE)
                tag = view.getUint16(body + 24, true);
            format = {
                tag,
                numChannels: view.getUint16(body + 2, true),
                sampleRate: view.getUint32(body + 4, true),
                bits: view.getUint16(body + 14, true),
            };
        } else if (id === 'data') {
            if (format === null)
                throw new Error(`${path}: data before fmt`);
            return { sampleRate: format.sampleRate, channels: decode(view, body, size, format, path) };
        }
        offset = body + size + (size & 1);
    }
    throw new Error(`${path} has no audio data`);
}

function decode(view, start, size, { tag, numChannels, bits }, path) {
    const bytesPerSample = bits / 8;
    const numFrames = Math.floor(size / (bytesPerSample * numChannels));
    const channels = Array.from({ length: numChannels }, () => new Float32Array(numFrames));

    for (let frame = 0; frame < numFrames; ++frame) {
        for (let channel = 0; channel < numChannels; ++channel) {
            const at = start + (frame * numChannels + channel) * bytesPerSample;
            if (tag === WAVE_FORMAT_IEEE_FLOAT && bits === 32)
                channels[channel][frame] = view.getFloat32(at, true);
            else if (tag === WAVE_FORMAT_PCM && bits === 16)
                channels[channel][frame] = view.getInt16(at, true) / 32768;
            else if (tag === WAVE_FORMAT_PCM && bits === 24)
                channels[channel][frame] = ((view.getInt8(at + 2) * 65536) + view.getUint16(at, true)) / 8388608;
            else
                throw new Error(`${path}: format ${tag} with ${bits} bits is not read here`);
        }
    }
    return channels;
}

function header(sampleRate, numChannels, numFrames, tag, bits) {
    const bytesPerSample = bits / 8;
    const dataSize = numFrames * numChannels * bytesPerSample;
    const bytes = Buffer.alloc(44 + dataSize);

    bytes.write('RIFF', 0, 'ascii');
    bytes.writeUInt32LE(36 + dataSize, 4);
    bytes.write('WAVEfmt ', 8, 'ascii');
    bytes.writeUInt32LE(16, 16);
    bytes.writeUInt16LE(tag, 20);
    bytes.writeUInt16LE(numChannels, 22);
    bytes.writeUInt32LE(sampleRate, 24);
    bytes.writeUInt32LE(sampleRate * numChannels * bytesPerSample, 28);
    bytes.writeUInt16LE(numChannels * bytesPerSample, 32);
    bytes.writeUInt16LE(bits, 34);
    bytes.write('data', 36, 'ascii');
    bytes.writeUInt32LE(dataSize, 40);
    return bytes;
}

/** Writes channels (Float32Arrays of one length) as a 32-bit float WAV file. */
export function writeFloatWav(path, sampleRate, channels) {
    const numChannels = channels.length;
    const numFrames = channels[0].length;
    const bytes = header(sampleRate, numChannels, numFrames, WAVE_FORMAT_IEEE_FLOAT, 32);

    for (let frame = 0; frame < numFrames; ++frame)
        for (let channel = 0; channel < numChannels; ++channel)
            bytes.writeFloatLE(channels[channel][frame], 44 + (frame * numChannels + channel) * 4);

    writeFileSync(path, bytes);
}

/** Writes channels whose samples are whole steps of `bits` (16 or 24) as an
    integer WAV file; throws for a sample that is not. */
export function writeIntegerWav(path, sampleRate, channels, bits) {
    const numChannels = channels.length;
    const numFrames = channels[0].length;
    const bytes = header(sampleRate, numChannels, numFrames, WAVE_FORMAT_PCM, bits);
    const scale = 2 ** (bits - 1);

    for (let frame = 0; frame < numFrames; ++frame) {
        for (let channel = 0; channel < numChannels; ++channel) {
            const value = channels[channel][frame] * scale;
            if (!Number.isInteger(value))
                throw new Error(`sample ${frame} is not a ${bits}-bit step`);
            bytes.writeIntLE(value, 44 + (frame * numChannels + channel) * (bits / 8), bits / 8);
        }
    }
    writeFileSync(path, bytes);
}

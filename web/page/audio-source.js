// Where a render reads the recording from, a stretch at a time: a WAV file
// read straight from disk (nothing decoded ahead, so an episode of hours costs
// no more memory than a minute), or channels the browser has decoded.

const ascii = (view, at, length) => String.fromCharCode(...new Uint8Array(view.buffer, view.byteOffset + at, length));

async function bytesAt(file, at, length) {
    return new DataView(await file.slice(at, at + length).arrayBuffer());
}

/** The sample layout of a WAV file the page reads itself: integer PCM of 8,
    16 or 24 bits or 32-bit float, one or two channels. { sampleRate,
    numChannels, frames, dataOffset, bits, float }, or null for anything else
    (the browser then decodes it). */
export async function readWavLayout(file) {
    if (file.size < 12)
        return null;
    const head = await bytesAt(file, 0, 12);
    const magic = ascii(head, 0, 4);
    if (!['RIFF', 'RF64', 'BW64'].includes(magic) || ascii(head, 8, 4) !== 'WAVE')
        return null;

    let format = null, dataOffset = null, dataBytes = null, longDataBytes = null;
    for (let at = 12; at + 8 <= file.size && dataOffset === null;) {
        const chunk = await bytesAt(file, at, 8);
        const id = ascii(chunk, 0, 4);
        const size = chunk.getUint32(4, true);
        if (id === 'ds64' && size >= 24) {
            // RF64: the data chunk's real size, after the RIFF size.
            const ds64 = await bytesAt(file, at + 8, 24);
            longDataBytes = ds64.getUint32(8, true) + ds64.getUint32(12, true) * 4294967296;
        } else if (id === 'fmt ' && size >= 16) {
            const fmt = await bytesAt(file, at + 8, Math.min(size, 40));
            const tag = fmt.getUint16(0, true);
            const subTag = size >= 26 ? fmt.getUint16(24, true) : 0;
            const code = tag === 0xfffe ? subTag : tag;
            format = {
                numChannels: fmt.getUint16(2, true), sampleRate: fmt.getUint32(4, true),
                blockAlign: fmt.getUint16(12, true), bits: fmt.getUint16(14, true), code,
            };
        } else if (id === 'data') {
            dataOffset = at + 8;
            dataBytes = magic !== 'RIFF' && size === 0xffffffff && longDataBytes !== null ? longDataBytes : size;
        }
        at += 8 + size + (size & 1);
    }
    if (format === null || dataOffset === null)
        return null;

    const { numChannels, sampleRate, blockAlign, bits, code } = format;
    const integer = code === 1 && [8, 16, 24].includes(bits);
    const float = code === 3 && bits === 32;
    if ((!integer && !float) || numChannels < 1 || numChannels > 2 || blockAlign !== numChannels * (bits / 8)
        || !(sampleRate >= 3000 && sampleRate <= 768000))
        return null;

    // A file cut short keeps the frames it has.
    const available = Math.min(dataBytes, file.size - dataOffset);
    return { sampleRate, numChannels, frames: Math.floor(available / blockAlign), dataOffset, bits, float };
}

// Each read from a file is a round trip to the browser, slow for small reads:
// the file is read in large blocks, the next one asked for while this one is used.
const BLOCK_BYTES = 32 * 1024 * 1024;

/** A WAV file's samples as the renderer reads them: integers divided by
    2^(bits - 1) (8-bit ones are unsigned), floats as they are. */
export class WavFileSource {
    constructor(file, layout) {
        this.file = file;
        this.layout = layout;
        this.numChannels = layout.numChannels;
        this.length = layout.frames;
        this.sampleRate = layout.sampleRate;
        this.dataBytes = layout.frames * layout.numChannels * (layout.bits / 8);
        // Whole frames per block, so that no frame is split between two.
        const frameBytes = layout.numChannels * (layout.bits / 8);
        this.blockBytes = Math.floor(BLOCK_BYTES / frameBytes) * frameBytes;
        this.channels = [];
        this.blocks = new Map(); // block index -> Promise of its bytes
    }

    block(index) {
        if (!this.blocks.has(index)) {
            const start = index * this.blockBytes;
            const end = Math.min(this.dataBytes, start + this.blockBytes);
            const from = this.layout.dataOffset;
            this.blocks.set(index, start >= end ? Promise.resolve(new ArrayBuffer(0))
                : this.file.slice(from + start, from + end).arrayBuffer().then((bytes) => {
                    if (bytes.byteLength !== end - start)
                        throw new Error('the file could not be read to its end');
                    return bytes;
                }));
        }
        return this.blocks.get(index);
    }

    /** The data's bytes from `at`, `length` long (within the data), aligned for any sample width. */
    async bytesAt(at, length) {
        const first = Math.floor(at / this.blockBytes);
        const last = Math.floor((at + length - 1) / this.blockBytes);
        // The next block on its way while these are used; those behind let go.
        this.block(last + 1);
        for (const index of this.blocks.keys())
            if (index < first)
                this.blocks.delete(index);
        const out = new Uint8Array(length);
        for (let index = first, done = 0; index <= last; ++index) {
            const bytes = await this.block(index);
            const from = Math.max(0, at + done - index * this.blockBytes);
            const count = Math.min(length - done, bytes.byteLength - from);
            out.set(new Uint8Array(bytes, from, count), done);
            done += count;
        }
        return out.buffer;
    }

    /** count frames from `start`: one Float32Array per channel, valid until the next read. */
    async read(start, count) {
        const { numChannels, bits, float } = this.layout;
        const bytesPerSample = bits / 8;
        const bytes = await this.bytesAt(start * numChannels * bytesPerSample, count * numChannels * bytesPerSample);
        if (this.channels.length === 0 || this.channels[0].length < count)
            this.channels = Array.from({ length: numChannels }, () => new Float32Array(count));
        const out = this.channels.map((c) => c.subarray(0, count));

        if (float) {
            const samples = new Float32Array(bytes);
            for (let c = 0; c < numChannels; ++c) {
                const channel = out[c];
                for (let i = 0, j = c; i < count; ++i, j += numChannels)
                    channel[i] = samples[j];
            }
        } else if (bits === 16) {
            const samples = new Int16Array(bytes);
            for (let c = 0; c < numChannels; ++c) {
                const channel = out[c];
                for (let i = 0, j = c; i < count; ++i, j += numChannels)
                    channel[i] = samples[j] / 32768;
            }
        } else if (bits === 24) {
            const b = new Uint8Array(bytes);
            for (let c = 0; c < numChannels; ++c) {
                const channel = out[c];
                for (let i = 0, j = 3 * c; i < count; ++i, j += 3 * numChannels)
                    channel[i] = (((b[j + 2] << 24) | (b[j + 1] << 16) | (b[j] << 8)) >> 8) / 8388608;
            }
        } else {
            const b = new Uint8Array(bytes);
            for (let c = 0; c < numChannels; ++c) {
                const channel = out[c];
                for (let i = 0, j = c; i < count; ++i, j += numChannels)
                    channel[i] = (b[j] - 128) / 128;
            }
        }
        return out;
    }
}

/** Channels already decoded, read in place (at once; a promise like a file's). */
export class MemorySource {
    constructor(channels, sampleRate) {
        this.channels = channels;
        this.numChannels = channels.length;
        this.length = channels[0].length;
        this.sampleRate = sampleRate;
    }

    async read(start, count) {
        return this.channels.map((c) => c.subarray(start, start + count));
    }
}

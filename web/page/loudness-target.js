// The renderer's loudness target in the Worker: orvanta-target.wasm measures
// the chain's output as it is spooled, finds the one gain (and the limiting)
// that brings it to the target, reading the spool back through its one import,
// then hands out the file block by block, rounded and dithered as the renderer
// writes it.

import { FileSpool, openSpool } from './sample-spool.js';

/** An instance of the target module whose import reads the spools of its runs. */
export function instantiateTarget(module) {
    const spools = new Map();
    let memory = null;
    const imports = {
        env: {
            orvanta_target_read(handle, channel, firstFrame, numFrames, destination) {
                const spool = spools.get(handle);
                const view = new Float32Array(memory.buffer, destination, numFrames);
                return spool !== undefined && spool.read(channel, firstFrame, numFrames, view) ? 1 : 0;
            },
        },
        wasi_snapshot_preview1: {
            proc_exit(code) {
                throw new Error(`the loudness target stopped (${code})`);
            },
        },
    };
    const exports = new WebAssembly.Instance(module, imports).exports;
    memory = exports.memory;
    exports._initialize?.();
    return { exports, spools };
}

/** One file brought to a target: spool() every chunk of the chain's output
    (chunkFrames frames, the last shorter), search(), then write() until it
    returns 0, taking the frames from output(). */
export class TargetRun {
    /** With onDisk, the spool goes to the browser's file storage however short the file. */
    static async open(target, { sampleRate, numChannels, length, lufs, ceilingDbtp, bits, dither }, { onDisk = false } = {}) {
        const t = target.exports;
        const handle = t.orvanta_target_create(sampleRate, numChannels, length, lufs, ceilingDbtp, bits, dither ? 1 : 0);
        if (handle < 0)
            throw new Error(`this browser cannot bring ${numChannels === 1 ? 'mono' : 'stereo'} audio of this length to a target`);
        const chunkFrames = t.orvanta_target_chunk_frames();
        try {
            const spool = await openSpool(numChannels + 1, chunkFrames, length, onDisk);
            target.spools.set(handle, spool);
            return new TargetRun(target, handle, spool, numChannels, chunkFrames);
        } catch (error) {
            t.orvanta_target_destroy(handle);
            throw error;
        }
    }

    constructor(target, handle, spool, numChannels, chunkFrames) {
        this.target = target;
        this.t = target.exports;
        this.handle = handle;
        this.spool = spool;
        this.numChannels = numChannels;
        this.chunkFrames = chunkFrames;
        this.spoolsOnDisk = spool instanceof FileSpool;
    }

    /** Views on the module's memory: the chunk's channels, then its readings. */
    spoolBuffers() {
        const buffer = this.t.memory.buffer;
        return Array.from({ length: this.numChannels + 1 },
                          (_, c) => new Float32Array(buffer, this.t.orvanta_target_spool_buffer(this.handle, c), this.chunkFrames));
    }

    /** The chain's next `count` frames (at most chunkFrames), measured and kept. */
    spoolChunk(channels, count) {
        const buffers = this.spoolBuffers();
        for (let c = 0; c < this.numChannels; ++c)
            buffers[c].set(channels[c].subarray(0, count));
        if (this.t.orvanta_target_spool(this.handle, count) !== 0)
            throw new Error('the loudness target refused a chunk');
        this.spool.append(buffers, count);
    }

    /** True when the file is brought to the target, false when it has no
        loudness to bring (too short or silent) and is written as it is. */
    search() {
        const searched = this.t.orvanta_target_search(this.handle);
        if (searched < 0)
            throw new Error('the loudness target could not read its spool back');
        return searched === 1;
    }

    /** The file's next frames (0 once all have come); then output(c) holds them. */
    write() {
        const count = this.t.orvanta_target_write(this.handle);
        if (count < 0)
            throw new Error('the loudness target could not write the file');
        return count;
    }

    output(count) {
        const buffer = this.t.memory.buffer;
        return Array.from({ length: this.numChannels },
                          (_, c) => new Float32Array(buffer, this.t.orvanta_target_output(this.handle, c), count));
    }

    /** After a lossy file's writing was encoded and measured decoded: true when
        it should be written and encoded again (write() starts over, re-aimed). */
    deliver(encodedLufs, deliveredLufs, deliveredTruePeakDbtp) {
        const again = this.t.orvanta_target_deliver(this.handle, encodedLufs, deliveredLufs, deliveredTruePeakDbtp);
        if (again < 0)
            throw new Error('the loudness target could not aim the encoding again');
        return again === 1;
    }

    /** Which encoding to keep, counted from 0, once deliver() said no more. */
    deliveredChoice() {
        return this.t.orvanta_target_delivered_choice(this.handle);
    }

    figures() {
        const t = this.t;
        const number = (v) => (Number.isNaN(v) ? null : v);
        return {
            gainDb: number(t.orvanta_target_gain_db(this.handle)),
            reachedLufs: number(t.orvanta_target_reached_lufs(this.handle)),
            limiterReductionDb: number(t.orvanta_target_limiter_reduction_db(this.handle)),
        };
    }

    async close() {
        this.t.orvanta_target_destroy(this.handle);
        this.target.spools.delete(this.handle);
        await this.spool.close();
    }
}

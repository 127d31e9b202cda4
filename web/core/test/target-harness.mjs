// Loads the loudness target module and brings a signal to a target with it, as
// the page will: the chain in orvanta-core.wasm in blocks of 512 frames (the
// renderer's default), its output spooled a chunk at a time into the target
// module and kept here in chunks, read back through the module's one import,
// then the file written out of it block by block.

import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { instantiateTarget } from '../../page/loudness-target.js';

const repository = fileURLToPath(new URL('../../../', import.meta.url));

/** The built target module: ORVANTA_TARGET_WASM, or the page's copy. */
export function targetPath() {
    return process.env.ORVANTA_TARGET_WASM || `${repository}web/page/orvanta-target.wasm`;
}

/** A spool kept as the module hands it out: a list of chunks, each with the
    audio's channels and the readings, read back from any frame. */
class ChunkedSpool {
    constructor(numChannels) {
        this.chunks = []; // each { start, channels: [Float32Array...] }
        this.numChannels = numChannels;
        this.length = 0;
    }

    append(channels) {
        this.chunks.push({ start: this.length, channels });
        this.length += channels[0].length;
    }

    /** Copies numFrames of `channel` from firstFrame into `destination`; false past the end. */
    read(channel, firstFrame, numFrames, destination) {
        if (firstFrame < 0 || firstFrame + numFrames > this.length)
            return false;
        let chunkIndex = this.chunks.findIndex((c) => firstFrame < c.start + c.channels[0].length);
        for (let done = 0; done < numFrames; ++chunkIndex) {
            const chunk = this.chunks[chunkIndex];
            const from = firstFrame + done - chunk.start;
            const count = Math.min(numFrames - done, chunk.channels[0].length - from);
            destination.set(chunk.channels[channel].subarray(from, from + count), done);
            done += count;
        }
        return true;
    }
}

/** A fresh instance of the target module, its exports, and the spools its
    runs read (by handle), instantiated as the page instantiates it. */
export function loadTarget() {
    return instantiateTarget(new WebAssembly.Module(readFileSync(targetPath())));
}

/** `channels` through the chain in `modeIndex`, then to the target: returns the
    file's channels and what the module reported. `settings`: { lufs, ceilingDbtp,
    bits (0 for float, 16, 24), dither }. */
export function renderToTarget(core, target, sampleRate, channels, modeIndex, settings) {
    const t = target.exports;
    const numChannels = channels.length;
    const length = channels[0].length;
    const blockFrames = 512;
    const chunkFrames = t.orvanta_target_chunk_frames();

    const chain = core.orvanta_create(sampleRate, blockFrames);
    if (chain < 0 || core.orvanta_set_mode(chain, modeIndex) !== 0)
        throw new Error('the core refused the chain');
    const run = t.orvanta_target_create(sampleRate, numChannels, length, settings.lufs, settings.ceilingDbtp,
                                        settings.bits, settings.dither ? 1 : 0);
    if (run < 0)
        throw new Error('the target module refused the run');

    const spool = new ChunkedSpool(numChannels);
    target.spools.set(run, spool);

    try {
        const memory = () => t.memory.buffer;
        const spoolBuffer = (c) => new Float32Array(memory(), t.orvanta_target_spool_buffer(run, c), chunkFrames);
        const coreView = (address) => new Float32Array(core.memory.buffer, address, blockFrames);
        const coreIn = [0, 1].map((c) => coreView(core.orvanta_input(chain, c)));
        const coreOut = [0, 1].map((c) => coreView(core.orvanta_output(chain, c)));

        for (let start = 0; start < length; start += chunkFrames) {
            const count = Math.min(chunkFrames, length - start);
            for (let done = 0; done < count; done += blockFrames) {
                const n = Math.min(blockFrames, count - done);
                channels.forEach((channel, c) => coreIn[c].set(channel.subarray(start + done, start + done + n)));
                if (core.orvanta_process(chain, numChannels, n) !== 0)
                    throw new Error('the core refused a block');
                for (let c = 0; c < numChannels; ++c)
                    spoolBuffer(c).set(coreOut[c].subarray(0, n), done);
            }
            if (t.orvanta_target_spool(run, count) !== 0)
                throw new Error('the target module refused a chunk');
            spool.append(Array.from({ length: numChannels + 1 }, (_, c) => spoolBuffer(c).slice(0, count)));
        }

        const searched = t.orvanta_target_search(run);
        if (searched < 0)
            throw new Error('the target search failed');

        const writeAll = () => {
            const out = Array.from({ length: numChannels }, () => new Float32Array(length));
            let written = 0;
            for (let n = t.orvanta_target_write(run); n !== 0; n = t.orvanta_target_write(run)) {
                if (n < 0)
                    throw new Error('writing the file failed');
                for (let c = 0; c < numChannels; ++c)
                    out[c].set(new Float32Array(memory(), t.orvanta_target_output(run, c), n), written);
                written += n;
            }
            if (written !== length)
                throw new Error(`the file came out ${written} frames long, not ${length}`);
            return out;
        };
        const out = writeAll();

        return {
            channels: out,
            broughtToTarget: searched === 1,
            gainDb: t.orvanta_target_gain_db(run),
            reachedLufs: t.orvanta_target_reached_lufs(run),
            // What a lossy file's caller does next, with the run still open:
            // settings.afterWriting({ t, run, writeAll, written }) (see orvanta_target_deliver).
            afterWriting: settings.afterWriting?.({ t, run, writeAll, written: out }),
        };
    } finally {
        t.orvanta_target_destroy(run);
        target.spools.delete(run);
        core.orvanta_destroy(chain);
    }
}

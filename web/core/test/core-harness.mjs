// Loads the WebAssembly core and runs whole signals through it, as the page does:
// copy a block into the input views, process, copy the output views out.

import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';

export const MODE_NAMES = ['bypass', 'Gentle', 'Medium', 'Powerful'];

const repository = fileURLToPath(new URL('../../../', import.meta.url));

/** The built core: ORVANTA_WASM, or the page's copy. */
export function corePath() {
    return process.env.ORVANTA_WASM || `${repository}web/page/orvanta-core.wasm`;
}

/** A fresh instance of the core (its own memory) and its exports. */
export function loadCore() {
    const module = new WebAssembly.Module(readFileSync(corePath()));
    const imports = WebAssembly.Module.imports(module);
    if (imports.length !== 0)
        throw new Error(`the core imports ${imports.map((i) => `${i.module}.${i.name}`).join(', ')}`);
    const core = new WebAssembly.Instance(module, {}).exports;
    core._initialize?.();
    return core;
}

/** Float32Array views on one instance's channel buffers; made again if the
    memory's buffer were ever replaced. */
export function views(core, handle, maxFrames) {
    const buffer = core.memory.buffer;
    const at = (address) => new Float32Array(buffer, address, maxFrames);
    return {
        inputs: [at(core.orvanta_input(handle, 0)), at(core.orvanta_input(handle, 1))],
        outputs: [at(core.orvanta_output(handle, 0)), at(core.orvanta_output(handle, 1))],
    };
}

/** Runs `channels` (1 or 2 Float32Arrays) through an existing instance in blocks
    whose sizes come from `nextBlockSize()` (each at most maxFrames); calls
    `beforeBlock(start)` ahead of every block. Returns the output channels. */
export function runThrough(core, handle, maxFrames, channels, nextBlockSize, beforeBlock = () => {}) {
    const numFrames = channels[0].length;
    const out = channels.map(() => new Float32Array(numFrames));
    const { inputs, outputs } = views(core, handle, maxFrames);

    for (let start = 0; start < numFrames;) {
        const n = Math.min(nextBlockSize(), numFrames - start);
        beforeBlock(start);
        channels.forEach((channel, c) => inputs[c].set(channel.subarray(start, start + n)));
        if (core.orvanta_process(handle, channels.length, n) !== 0)
            throw new Error(`the core refused a block of ${n} frames`);
        channels.forEach((_, c) => out[c].set(outputs[c].subarray(0, n), start));
        start += n;
    }
    return out;
}

/** A whole signal through a new instance in one mode. */
export function render(core, sampleRate, channels, modeIndex, nextBlockSize, maxFrames = 4096) {
    const handle = core.orvanta_create(sampleRate, maxFrames);
    if (handle < 0)
        throw new Error(`the core refused ${sampleRate} Hz`);
    try {
        if (core.orvanta_set_mode(handle, modeIndex) !== 0)
            throw new Error(`the core refused mode ${modeIndex}`);
        return runThrough(core, handle, maxFrames, channels, nextBlockSize);
    } finally {
        core.orvanta_destroy(handle);
    }
}

/** Block sizes: always `size`. */
export const fixed = (size) => () => size;

/** Block sizes: a repeating list. */
export function cycling(sizes) {
    let i = 0;
    return () => sizes[i++ % sizes.length];
}

/** Compares two signals: index of the first sample whose bits differ (-1 if
    none) and the largest absolute difference. */
export function compare(actual, expected) {
    let firstDifference = -1;
    let largest = 0;
    for (let c = 0; c < expected.length; ++c) {
        const a = new Uint32Array(actual[c].buffer, actual[c].byteOffset, actual[c].length);
        const e = new Uint32Array(expected[c].buffer, expected[c].byteOffset, expected[c].length);
        if (a.length !== e.length)
            return { firstDifference: 0, largest: Infinity };
        for (let i = 0; i < e.length; ++i) {
            if (a[i] !== e[i]) {
                if (firstDifference < 0)
                    firstDifference = i;
                const difference = Math.abs(actual[c][i] - expected[c][i]);
                largest = Number.isNaN(difference) ? Infinity : Math.max(largest, difference);
            }
        }
    }
    return { firstDifference, largest };
}

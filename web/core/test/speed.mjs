// The WebAssembly core's speed under Node (a measurement, not a test): the cost
// of one 128-frame quantum, as an AudioWorklet hands them over, and a whole
// file's rendering as a multiple of real time.
//
// Run: node web/core/test/speed.mjs [voice.wav]  (a 16-bit or float WAV; default:
// five minutes of noise bursts at 48 kHz, stereo)
//
// The machine may be shared: figures are given in this process's CPU time, with
// the elapsed time beside them.

import { performance } from 'node:perf_hooks';

import { MODE_NAMES, loadCore, views } from './core-harness.mjs';
import { readWav } from './wav.mjs';

function speechLikeNoise(sampleRate, seconds) {
    const n = Math.round(sampleRate * seconds);
    const left = new Float32Array(n), right = new Float32Array(n);
    let seed = 1;
    const random = () => ((seed = (seed * 1664525 + 1013904223) >>> 0) / 2 ** 32) * 2 - 1;
    for (let i = 0; i < n; ++i) {
        const t = i / sampleRate;
        const level = (t % 2 < 1.4 ? 0.3 : 0) * (0.5 + 0.5 * Math.sin(2 * Math.PI * 4 * t));
        const common = random();
        left[i] = level * (0.8 * common + 0.2 * random());
        right[i] = level * (0.7 * common + 0.3 * random());
    }
    return { sampleRate, channels: [left, right] };
}

const { sampleRate, channels } = process.argv[2] ? readWav(process.argv[2]) : speechLikeNoise(48000, 300);
const seconds = channels[0].length / sampleRate;
const core = loadCore();
console.log(`${channels.length} channel(s), ${seconds.toFixed(1)} s at ${sampleRate} Hz; budget of one 128-frame quantum: ${(128 / sampleRate * 1e9).toFixed(0)} ns`);

/** The whole signal through one instance in blocks of 4096 frames, into
    preallocated output; the time it took. */
/** Runs `body`; its elapsed and CPU seconds. */
function timed(body) {
    const cpu = process.cpuUsage();
    const started = performance.now();
    body();
    const used = process.cpuUsage(cpu);
    return { elapsed: (performance.now() - started) / 1000, cpu: (used.user + used.system) / 1e6 };
}

function renderWhole(core, modeIndex, out) {
    const blockSize = 4096;
    const handle = core.orvanta_create(sampleRate, blockSize);
    core.orvanta_set_mode(handle, modeIndex);
    const { inputs, outputs } = views(core, handle, blockSize);
    const time = timed(() => {
        for (let start = 0; start < channels[0].length; start += blockSize) {
            const n = Math.min(blockSize, channels[0].length - start);
            channels.forEach((channel, c) => inputs[c].set(channel.subarray(start, start + n)));
            core.orvanta_process(handle, channels.length, n);
            channels.forEach((_, c) => out[c].set(outputs[c].subarray(0, n), start));
        }
    });
    core.orvanta_destroy(handle);
    return time;
}

const out = channels.map((channel) => new Float32Array(channel.length));
renderWhole(core, 2, out); // warms `core` up

for (const [modeIndex, mode] of MODE_NAMES.entries()) {
    // A fresh module first: the engine starts with its quick baseline code and
    // optimises the hot functions while they run, as in a page's first render.
    const cold = renderWhole(loadCore(), modeIndex, out);
    const warm = renderWhole(core, modeIndex, out);
    const times = (t) => `${(seconds / t.cpu).toFixed(0)} x real time (elapsed: ${(seconds / t.elapsed).toFixed(0)} x)`;
    console.log(`${mode.padEnd(8)} whole file in blocks of 4096: fresh module ${times(cold)}, warmed up ${times(warm)}`);
}

for (const [modeIndex, mode] of MODE_NAMES.entries()) {
    // One quantum at a time through the views, as the worklet does, over the whole signal.
    const handle = core.orvanta_create(sampleRate, 128);
    core.orvanta_set_mode(handle, modeIndex);
    const { inputs } = views(core, handle, 128);
    const quanta = Math.floor(channels[0].length / 128);

    for (let round = 0; round < 2; ++round) { // the first round warms the engine up
        const time = timed(() => {
            for (let q = 0; q < quanta; ++q) {
                inputs[0].set(channels[0].subarray(q * 128, q * 128 + 128));
                inputs[1].set(channels[channels.length - 1].subarray(q * 128, q * 128 + 128));
                core.orvanta_process(handle, channels.length, 128);
            }
        });
        if (round === 1) {
            const perQuantum = time.cpu * 1e9 / quanta;
            const budget = 128 / sampleRate * 1e9;
            console.log(`${mode.padEnd(8)} quantum: ${perQuantum.toFixed(0)} ns, ${(perQuantum / budget * 100).toFixed(2)} % of its budget ` +
                        `(elapsed: ${(time.elapsed * 1e9 / quanta).toFixed(0)} ns)`);
        }
    }
    core.orvanta_destroy(handle);
}

// The WebAssembly core against the native renderer: the bundled voice sample in
// every mode, mono and stereo, in blocks of 128 frames (an AudioWorklet's quantum)
// and of odd sizes; then the interface's refusals, mode changes and reset.
//
// Needs ORVANTA_RENDER (the orvanta-render program) and the built core
// (ORVANTA_WASM, default web/page/orvanta-core.wasm). Run: node --test web/core/test/

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

import { MODE_NAMES, compare, cycling, fixed, loadCore, render, runThrough, views } from './core-harness.mjs';
import { readWav, writeFloatWav } from './wav.mjs';

const repository = fileURLToPath(new URL('../../../', import.meta.url));
const voiceSample = process.env.ORVANTA_VOICE_SAMPLE || join(repository, 'samples/voice-sample.flac');
const renderer = process.env.ORVANTA_RENDER || join(repository, 'build/tools/render/orvanta-render');

// Where the native and WebAssembly math libraries may differ (sin, atan, tan).
const tolerance = 1e-5;

let folder;
let core;
const inputs = {}; // layout name -> { sampleRate, channels, path }

function runRenderer(input, mode, output) {
    execFileSync(renderer, [input, '--mode', mode, '-o', output], { stdio: 'pipe' });
    return readWav(output);
}

before(() => {
    assert.ok(existsSync(renderer), `orvanta-render not found at ${renderer}: set ORVANTA_RENDER`);
    folder = mkdtempSync(join(tmpdir(), 'orvanta-web-core-'));
    core = loadCore();

    // The renderer decodes the FLAC (bypass keeps its 16 bits exactly); both sides
    // then read the same 32-bit float file, so the output stays float too.
    const decoded = runRenderer(voiceSample, 'bypass', join(folder, 'decoded.wav'));
    assert.equal(decoded.channels.length, 2, 'the bundled sample is stereo');

    for (const [layout, channels] of [['stereo', decoded.channels], ['mono', [decoded.channels[0]]]]) {
        const path = join(folder, `${layout}.wav`);
        writeFloatWav(path, decoded.sampleRate, channels);
        inputs[layout] = { sampleRate: decoded.sampleRate, channels, path };
    }
});

after(() => rmSync(folder, { recursive: true, force: true }));

test('every mode matches the renderer, mono and stereo, in any block size', () => {
    const blockings = [
        ['128', fixed(128)],
        ['odd sizes', cycling([1, 37, 128, 4093, 3, 500, 2048, 127, 129])],
    ];
    const report = [];

    for (const layout of ['stereo', 'mono']) {
        const { sampleRate, channels, path } = inputs[layout];

        MODE_NAMES.forEach((mode, modeIndex) => {
            const expected = runRenderer(path, mode, join(folder, `${layout}-${mode}.wav`)).channels;
            assert.equal(expected.length, channels.length, `${layout} ${mode}: the renderer keeps the channel count`);

            for (const [blocking, nextBlockSize] of blockings) {
                const what = `${layout} ${mode}, blocks of ${blocking}`;
                const { firstDifference, largest } = compare(render(core, sampleRate, channels, modeIndex, nextBlockSize), expected);
                report.push(`${what}: largest difference ${largest.toExponential(2)}`);

                if (modeIndex === 0)
                    assert.equal(firstDifference, -1, `${what}: bypass differs at sample ${firstDifference}`);
                else
                    assert.ok(largest < tolerance, `${what}: largest difference ${largest}`);
            }
        });
    }
    console.log(report.join('\n'));
});

test('a mode change takes effect from the next block', () => {
    const { sampleRate, channels } = inputs.stereo;
    const maxFrames = 128;
    const handle = core.orvanta_create(sampleRate, maxFrames);
    assert.ok(handle >= 0);
    const switchAt = 128 * 400;
    const switched = runThrough(core, handle, maxFrames, channels, fixed(128), (start) => {
        if (start === switchAt)
            assert.equal(core.orvanta_set_mode(handle, 0), 0);
    });
    core.orvanta_destroy(handle);

    // Medium (the default) up to the switch, exactly the input from its first frame on.
    const medium = render(core, sampleRate, channels, 2, fixed(128));
    const before = (signal) => signal.map((c) => c.subarray(0, switchAt));
    const afterwards = (signal) => signal.map((c) => c.subarray(switchAt));
    assert.equal(compare(before(switched), before(medium)).firstDifference, -1);
    assert.equal(compare(afterwards(switched), afterwards(channels)).firstDifference, -1);

    // And back into the chain: the next block is processed again.
    const handle2 = core.orvanta_create(sampleRate, maxFrames);
    assert.equal(core.orvanta_set_mode(handle2, 0), 0);
    const resumed = runThrough(core, handle2, maxFrames, channels, fixed(128), (start) => {
        if (start === switchAt)
            assert.equal(core.orvanta_set_mode(handle2, 3), 0);
    });
    core.orvanta_destroy(handle2);
    assert.equal(compare(before(resumed), before(channels)).firstDifference, -1);
    assert.notEqual(resumed[0][switchAt], channels[0][switchAt], 'the first frame after the switch is processed');
});

test('reset returns to a new instance\'s state and keeps the mode', () => {
    const { sampleRate, channels } = inputs.stereo;
    const head = channels.map((c) => c.subarray(0, 48000));
    const handle = core.orvanta_create(sampleRate, 512);
    assert.equal(core.orvanta_set_mode(handle, 3), 0);
    runThrough(core, handle, 512, channels, fixed(512));
    core.orvanta_reset(handle);
    const afterReset = runThrough(core, handle, 512, head, fixed(512));
    core.orvanta_destroy(handle);

    assert.equal(compare(afterReset, render(core, sampleRate, head, 3, fixed(512))).firstDifference, -1);
});

test('refuses bad handles, rates, sizes, modes, channels and frame counts', () => {
    for (const [rate, frames] of [[0, 128], [999, 128], [NaN, 128], [-48000, 128], [1e11, 128],
                                  [48000, 0], [48000, -1], [48000, (1 << 20) + 1]])
        assert.equal(core.orvanta_create(rate, frames), -1, `create(${rate}, ${frames})`);

    const handle = core.orvanta_create(48000, 256);
    assert.ok(handle >= 0);

    for (const bad of [-1, handle + 1, 16, 1 << 30]) {
        assert.equal(core.orvanta_set_mode(bad, 1), -1, `set_mode on handle ${bad}`);
        assert.equal(core.orvanta_process(bad, 2, 128), -1, `process on handle ${bad}`);
        assert.equal(core.orvanta_input(bad, 0), 0, `input of handle ${bad}`);
        assert.equal(core.orvanta_output(bad, 0), 0, `output of handle ${bad}`);
        core.orvanta_reset(bad);
        core.orvanta_destroy(bad);
    }

    for (const mode of [-1, 4, 9])
        assert.equal(core.orvanta_set_mode(handle, mode), -1, `mode ${mode}`);
    for (const channel of [-1, 2])
        assert.equal(core.orvanta_input(handle, channel), 0, `input channel ${channel}`);
    for (const channels of [0, 3, -1])
        assert.equal(core.orvanta_process(handle, channels, 128), -1, `${channels} channels`);
    for (const frames of [257, -1])
        assert.equal(core.orvanta_process(handle, 2, frames), -1, `${frames} frames`);

    // A refused block leaves the output as it was.
    const { inputs: ins, outputs } = views(core, handle, 256);
    outputs[0].fill(0.25);
    ins[0].fill(0.5);
    assert.equal(core.orvanta_process(handle, 2, 257), -1);
    assert.ok(outputs[0].every((x) => x === 0.25));

    core.orvanta_destroy(handle);
    assert.equal(core.orvanta_process(handle, 2, 128), -1, 'a destroyed handle is refused');
});

test('runs out of memory and handles with -1, and recovers when instances go', () => {
    // The memory is fixed: the largest blocks (16 MiB of buffers each) do not fit twice.
    const big = [];
    let handle;
    while ((handle = core.orvanta_create(48000, 1 << 20)) >= 0)
        big.push(handle);
    assert.ok(big.length >= 1 && big.length < 4, `${big.length} instances of the largest size fitted`);
    big.forEach((h) => core.orvanta_destroy(h));

    const small = [];
    while ((handle = core.orvanta_create(48000, 128)) >= 0)
        small.push(handle);
    assert.equal(small.length, 16, 'sixteen instances at once');
    small.forEach((h) => core.orvanta_destroy(h));

    assert.ok(core.orvanta_create(48000, 1 << 20) >= 0, 'room again after destroying');
});

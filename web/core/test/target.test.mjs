// The loudness target in WebAssembly against orvanta-render --target: the bundled
// voice sample through the chain and the target module, to float files sample for
// sample, and to 16 and 24-bit files with the renderer's dither.
//
// Needs ORVANTA_RENDER, the built core (ORVANTA_WASM), target module
// (ORVANTA_TARGET_WASM) and meter module (ORVANTA_METER_WASM). Run: node --test web/core/test/target.test.mjs

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

import { MODE_NAMES, loadCore } from './core-harness.mjs';
import { loadTarget, renderToTarget } from './target-harness.mjs';
import { readWav, writeFloatWav, writeIntegerWav } from './wav.mjs';
import { instantiateMeter, LoudnessMeter } from '../../page/loudness-meter.js';
import { readFileSync } from 'node:fs';

const repository = fileURLToPath(new URL('../../../', import.meta.url));
const voiceSample = process.env.ORVANTA_VOICE_SAMPLE || join(repository, 'samples/voice-sample.flac');
const renderer = process.env.ORVANTA_RENDER || join(repository, 'build/tools/render/orvanta-render');

// As the chain's own test: where the native and WebAssembly math libraries may
// differ (sin, atan, tan).
const tolerance = 1e-5;

let folder;
let core;
let target;
let decoded;

function runRenderer(input, output, args) {
    execFileSync(renderer, [input, ...args, '-o', output], { stdio: 'pipe' });
    return readWav(output);
}

function largestDifference(actual, expected) {
    assert.equal(actual.length, expected.length, 'channel count');
    let largest = 0;
    for (let c = 0; c < expected.length; ++c) {
        assert.equal(actual[c].length, expected[c].length, 'length');
        for (let i = 0; i < expected[c].length; ++i)
            largest = Math.max(largest, Math.abs(actual[c][i] - expected[c][i]));
    }
    return largest;
}

before(() => {
    assert.ok(existsSync(renderer), `orvanta-render not found at ${renderer}: set ORVANTA_RENDER`);
    folder = mkdtempSync(join(tmpdir(), 'orvanta-web-target-'));
    core = loadCore();
    target = loadTarget();
    // The renderer decodes the FLAC (bypass keeps its 16 bits exactly).
    decoded = runRenderer(voiceSample, join(folder, 'decoded.wav'), ['--mode', 'bypass']);
    assert.equal(decoded.channels.length, 2, 'the bundled sample is stereo');
});

after(() => rmSync(folder, { recursive: true, force: true }));

test('brings the chain\'s output to the target as the renderer does, to float files', () => {
    const cases = [
        { name: 'podcast, stereo', channels: 2, mode: 'Medium', args: ['--target', 'podcast'], lufs: -16, ceilingDbtp: -1 },
        { name: 'podcast, mono', channels: 1, mode: 'Medium', args: ['--target', 'podcast'], lufs: -19, ceilingDbtp: -1 },
        { name: 'broadcast, stereo', channels: 2, mode: 'Powerful', args: ['--target', 'broadcast'], lufs: -23, ceilingDbtp: -1 },
        { name: '-18 LUFS under -3 dBTP, stereo', channels: 2, mode: 'Gentle',
          args: ['--loudness', '-18', '--true-peak', '-3'], lufs: -18, ceilingDbtp: -3 },
    ];
    const report = [];

    for (const c of cases) {
        const input = decoded.channels.slice(0, c.channels);
        const inputPath = join(folder, `input-${c.channels}.wav`);
        writeFloatWav(inputPath, decoded.sampleRate, input);
        const expected = runRenderer(inputPath, join(folder, 'expected.wav'), ['--mode', c.mode, ...c.args]);

        const made = renderToTarget(core, target, decoded.sampleRate, input, MODE_NAMES.indexOf(c.mode),
                                    { lufs: c.lufs, ceilingDbtp: c.ceilingDbtp, bits: 0, dither: false });
        const largest = largestDifference(made.channels, expected.channels);
        report.push(`${c.name}: gain ${made.gainDb.toFixed(3)} dB, reached ${made.reachedLufs.toFixed(3)} LUFS, `
                    + `largest difference ${largest.toExponential(2)}`);

        assert.ok(made.broughtToTarget, `${c.name}: brought to the target`);
        assert.ok(Math.abs(made.reachedLufs - c.lufs) < 0.1, `${c.name}: reached ${made.reachedLufs} LUFS`);
        assert.ok(largest < tolerance, `${c.name}: largest difference ${largest}`);
    }
    console.log(report.join('\n'));
});

test('16 and 24-bit files carry the renderer\'s TPDF dither', () => {
    const cases = [
        { bits: 16, args: ['--target', 'podcast'], lufs: -16, ceilingDbtp: -1, dither: true },
        { bits: 24, args: ['--target', 'broadcast'], lufs: -23, ceilingDbtp: -1, dither: true },
        { bits: 16, args: ['--target', 'podcast', '--no-dither'], lufs: -16, ceilingDbtp: -1, dither: false },
    ];
    const report = [];

    for (const c of cases) {
        const what = `${c.bits}-bit, ${c.dither ? 'dither' : 'no dither'}`;
        const inputPath = join(folder, `input-${c.bits}.wav`);
        writeIntegerWav(inputPath, decoded.sampleRate, decoded.channels, c.bits);
        const expected = runRenderer(inputPath, join(folder, 'expected.wav'), ['--mode', 'Medium', ...c.args]).channels;
        const made = renderToTarget(core, target, decoded.sampleRate, decoded.channels, 2,
                                    { lufs: c.lufs, ceilingDbtp: c.ceilingDbtp, bits: c.bits, dither: c.dither }).channels;

        // The same noise on the same samples leaves the two files apart only
        // where the chain's own last-bit differences cross a rounding boundary:
        // by a step, on few samples. Other noise, or none, moves a large share.
        const scale = 2 ** (c.bits - 1);
        let differing = 0, total = 0, largestSteps = 0;
        for (let ch = 0; ch < expected.length; ++ch) {
            for (let i = 0; i < expected[ch].length; ++i) {
                const made_ = made[ch][i] * scale;
                assert.ok(Number.isInteger(made_), `${what}: sample ${i} is not a whole step`);
                const steps = Math.abs(made_ - expected[ch][i] * scale);
                largestSteps = Math.max(largestSteps, steps);
                differing += steps !== 0 ? 1 : 0;
                ++total;
            }
        }
        report.push(`${what}: ${differing} of ${total} samples differ, by at most ${largestSteps} step(s)`);
        assert.ok(largestSteps <= (c.bits === 16 ? 1 : 4), `${what}: ${largestSteps} steps apart`);
        assert.ok(differing < total * 0.001, `${what}: ${differing} of ${total} samples differ`);
    }
    console.log(report.join('\n'));
});

test('refuses what it cannot bring to a target', () => {
    const t = target.exports;
    for (const [rate, channels, length, lufs, ceiling, bits, dither] of [
        [7999, 2, 48000, -16, -1, 0, 0], [48000, 3, 48000, -16, -1, 0, 0], [48000, 2, -1, -16, -1, 0, 0],
        [48000, 2, 2 ** 31, -16, -1, 0, 0], [48000, 2, 48000, 1, -1, 0, 0], [48000, 2, 48000, -16, 0.5, 0, 0],
        [48000, 2, 48000, -16, -1, 8, 0], [48000, 2, 48000, -16, -1, 16, 2], [48000, 2, NaN, -16, -1, 0, 0]])
        assert.equal(t.orvanta_target_create(rate, channels, length, lufs, ceiling, bits, dither), -1,
                     `create(${rate}, ${channels}, ${length}, ${lufs}, ${ceiling}, ${bits}, ${dither})`);

    // A length whose forecasts would not fit in the module's fixed memory.
    assert.equal(t.orvanta_target_create(8000, 2, 2 ** 31 - 1, -16, -1, 0, 0), -1, 'too long to fit');

    const run = t.orvanta_target_create(48000, 2, 1000, -16, -1, 0, 0);
    assert.ok(run >= 0);
    assert.equal(t.orvanta_target_search(run), -1, 'searched before every frame is spooled');
    assert.equal(t.orvanta_target_write(run), -1, 'written before the search');
    assert.equal(t.orvanta_target_spool(run, 1001), -1, 'more frames than the length');
    assert.equal(t.orvanta_target_spool(run, t.orvanta_target_chunk_frames() + 1), -1, 'more than a chunk');
    assert.equal(t.orvanta_target_spool_buffer(run, 3), 0, 'a channel past the readings');
    assert.equal(t.orvanta_target_output(run, 2), 0, 'an output channel past the audio');
    t.orvanta_target_destroy(run);

    for (const bad of [-1, run, 4, 1 << 30]) {
        assert.equal(t.orvanta_target_spool(bad, 0), -1, `spool on handle ${bad}`);
        assert.equal(t.orvanta_target_search(bad), -1, `search on handle ${bad}`);
        assert.equal(t.orvanta_target_write(bad), -1, `write on handle ${bad}`);
        t.orvanta_target_destroy(bad);
    }
});

test('leaves a file it cannot measure at its level', () => {
    // 300 ms: under one 400 ms gating block.
    const length = 14400;
    const channels = [0, 1].map((c) => Float32Array.from({ length }, (_, i) => 0.1 * Math.sin(i * (0.05 + c * 0.01))));
    const made = renderToTarget(core, target, 48000, channels, 0, { lufs: -16, ceilingDbtp: -1, bits: 0, dither: false });
    assert.equal(made.broughtToTarget, false);
    assert.ok(Number.isNaN(made.gainDb));
    assert.deepEqual(made.channels, channels, 'bypass and no target: the input as it was');
});

test('a lossy file is written again, aimed by what its encoder changed, until on target and under the ceiling', () => {
    const meter = instantiateMeter(new WebAssembly.Module(readFileSync(
        process.env.ORVANTA_METER_WASM || join(repository, 'web/page/orvanta-meter.wasm'))));
    const measure = (channels) => {
        const m = LoudnessMeter.open(meter, decoded.sampleRate, channels.length);
        m.add(channels, channels[0].length);
        const { integratedLufs, truePeakDbtp } = m.finish();
        return { lufs: integratedLufs, peak: truePeakDbtp };
    };
    const medium = MODE_NAMES.indexOf('Medium');
    const encodeTwice = (encoderChange) => renderToTarget(core, target, decoded.sampleRate, decoded.channels, medium, {
        lufs: -16, ceilingDbtp: -1, bits: 0, dither: false,
        afterWriting: ({ t, run, writeAll, written }) => {
            assert.equal(t.orvanta_target_delivered_choice(run), -1, 'a choice before any encoding');
            const first = measure(written);
            const again = t.orvanta_target_deliver(run, first.lufs, first.lufs + encoderChange.lu, first.peak + encoderChange.peak);
            const second = again === 1 ? measure(writeAll()) : null;
            const last = second && t.orvanta_target_deliver(run, second.lufs, second.lufs + encoderChange.lu,
                                                             second.peak + encoderChange.peak);
            return { first, again, second, last, choice: t.orvanta_target_delivered_choice(run) };
        } }).afterWriting;

    // An encoder that takes 0.5 LU away: the next writing aims 0.5 LU higher,
    // is delivered on target, and is kept.
    const quieter = encodeTwice({ lu: -0.5, peak: 0 });
    assert.ok(Math.abs(quieter.first.lufs + 16) <= 0.1, `first writing at ${quieter.first.lufs} LUFS`);
    assert.equal(quieter.again, 1, 'a miss of 0.5 LU is encoded again');
    assert.ok(Math.abs(quieter.second.lufs - quieter.first.lufs - 0.5) <= 0.1,
              `aimed again at ${quieter.second.lufs} LUFS after ${quieter.first.lufs}`);
    assert.equal(quieter.last, 0);
    assert.equal(quieter.choice, 1);

    // An encoder that pushes true peaks 0.6 dB up: the limiter is set lower
    // by 1.25 times the overshoot and 0.1 dB more, at the same loudness.
    const peaky = encodeTwice({ lu: 0, peak: 0.6 });
    const over = peaky.first.peak + 0.6 - -1;
    assert.ok(over > 0, `the first writing peaks at ${peaky.first.peak} dBTP`);
    assert.equal(peaky.again, 1);
    assert.ok(peaky.second.peak <= -1 - 1.25 * over - 0.1 + 0.05, `the second writing peaks at ${peaky.second.peak} dBTP`);
    assert.ok(Math.abs(peaky.second.lufs + 16) <= 0.15, `the second writing at ${peaky.second.lufs} LUFS`);

    // Nothing to deliver before a writing, or on a handle that is not a run.
    for (const bad of [-1, 4])
        assert.equal(target.exports.orvanta_target_deliver(bad, -16, -16, -2), -1);
});

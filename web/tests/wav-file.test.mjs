// The page's WAV writer and its dither, in Node: the dither is orvanta-render's
// own sequence, float files keep every bit, integer files round as the renderer
// does and hold digital silence.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { TpdfDither, RENDER_DITHER_SEED } from '../page/tpdf-dither.js';
import { encodeWav } from '../page/wav-file.js';
import { readWav } from './wav-reader.mjs';
import { REPO } from './paths.mjs';

test('dither values equal orvanta-render\'s, bit for bit, for the render seed and edge seeds', (t) => {
    const folder = mkdtempSync(join(tmpdir(), 'orvanta-dither-'));
    t.after(() => rmSync(folder, { recursive: true, force: true }));
    const program = join(folder, 'dither-reference');
    // Built from the renderer's own source, so the two cannot drift apart unseen.
    execFileSync(process.env.CXX || 'g++', ['-O1', '-std=c++17', `-I${REPO}loudness`,
                                            `${REPO}loudness/TpdfDither.cpp`, `${REPO}web/tests/dither-reference.cpp`,
                                            '-o', program]);

    const count = 200000;
    // The render seed for both channels; small seeds, whose states start with
    // many zero bits; all ones, which wraps splitmix64's first addition.
    for (const seed of [RENDER_DITHER_SEED, RENDER_DITHER_SEED + 1n, 0n, 1n, 0xffffffffffffffffn]) {
        const native = execFileSync(program, [`0x${seed.toString(16)}`, String(count)], { maxBuffer: 64 << 20 })
            .toString().trim().split('\n').map(Number);
        const dither = new TpdfDither(seed);
        for (let i = 0; i < count; ++i) {
            const value = dither.next();
            if (value !== native[i])
                assert.fail(`seed 0x${seed.toString(16)}, value ${i}: page ${value}, renderer ${native[i]}`);
        }
    }
});

test('float WAV files keep every sample bit for bit, NaN, infinities, -0 and subnormals included', () => {
    const left = new Float32Array([0, -0, 1e-45, -1e-40, 0.5, -1, 1.5, Infinity, -Infinity, NaN, 3.4e38]);
    const right = left.map((v) => -v);
    for (const channels of [[left], [left, right]]) {
        const file = readWav(new Uint8Array(encodeWav(44100, channels, 'float32')));
        assert.equal(file.sampleRate, 44100);
        assert.equal(file.float, true);
        assert.equal(file.channels.length, channels.length);
        channels.forEach((channel, c) =>
            channel.forEach((v, i) => assert.ok(Object.is(file.channels[c][i], v), `channel ${c}, sample ${i}: ${file.channels[c][i]} for ${v}`)));
    }
});

test('integer WAV files: silence stays silent, full scale holds, NaN is silence, the error is dither-sized', () => {
    for (const [format, bits] of [['pcm16', 16], ['pcm24', 24]]) {
        const step = 2 ** -(bits - 1);
        const frames = 50000;
        // A quiet sine with a stretch of exact zeros in the middle, then edge values.
        const signal = new Float32Array(frames).map((_, i) => (i > 20000 && i < 30000 ? 0 : 0.001 * Math.sin(i / 7)));
        signal.set([1, -1, 2, -2, NaN, step / 4, -step / 4], frames - 7);
        const file = readWav(new Uint8Array(encodeWav(48000, [signal, signal], format, undefined, { dither: true })));
        assert.equal(file.float, false);
        assert.equal(file.bits, bits);

        const [left, right] = file.channels;
        for (let i = 20001; i < 30000; ++i)
            assert.equal(left[i], 0, `${format}: a zero at ${i} became ${left[i]}`);
        assert.deepEqual(Array.from(left.subarray(frames - 7, frames - 2)), [1 - step, -1, 1 - step, -1, 0], format);

        // Each sample moves by less than 1.5 steps (1 of dither, half of rounding);
        // the error averages near zero with the variance of TPDF dither plus
        // rounding (1/6 + 1/12 of a step squared), and differs between channels.
        let sum = 0, squares = 0, n = 0, channelsDiffer = false;
        for (let i = 0; i < 20000; ++i) {
            const error = (left[i] - signal[i]) / step;
            assert.ok(Math.abs(error) < 1.5, `${format}: sample ${i} is ${error} steps off`);
            sum += error;
            squares += error * error;
            ++n;
            channelsDiffer ||= left[i] !== right[i];
        }
        assert.ok(Math.abs(sum / n) < 0.02, `${format}: mean error ${sum / n} steps`);
        assert.ok(Math.abs(squares / n - 0.25) < 0.02, `${format}: error variance ${squares / n} steps²`);
        assert.ok(channelsDiffer, `${format}: both channels got the same dither`);

        // The same file every time.
        assert.deepEqual(new Uint8Array(encodeWav(48000, [signal, signal], format, undefined, { dither: true })),
                         new Uint8Array(encodeWav(48000, [signal, signal], format, undefined, { dither: true })));
    }
});

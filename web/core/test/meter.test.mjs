// The loudness meter in WebAssembly (orvanta-meter.wasm, the engine's own
// LoudnessAnalysis) against the EBU Tech 3341 and 3342 table every face is
// held to, against orvanta-render --analyze and --report, and what it refuses.
//
// Needs ORVANTA_RENDER and the built meter (ORVANTA_METER_WASM, or the page's
// copy). Run: node --test web/core/test/meter.test.mjs

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

import { instantiateMeter, LoudnessMeter } from '../../page/loudness-meter.js';
import { fieldOf, readCases, signalOf } from './ebu-cases.mjs';
import { readWav, writeFloatWav } from './wav.mjs';

const repository = fileURLToPath(new URL('../../../', import.meta.url));
const voiceSample = process.env.ORVANTA_VOICE_SAMPLE || join(repository, 'samples/voice-sample.flac');
const renderer = process.env.ORVANTA_RENDER || join(repository, 'build/tools/render/orvanta-render');
const meterPath = process.env.ORVANTA_METER_WASM || join(repository, 'web/page/orvanta-meter.wasm');

let folder, meter, voice;

before(() => {
    assert.ok(existsSync(renderer), `orvanta-render not found at ${renderer}: set ORVANTA_RENDER`);
    folder = mkdtempSync(join(tmpdir(), 'orvanta-web-meter-'));
    meter = instantiateMeter(new WebAssembly.Module(readFileSync(meterPath)));
    const decoded = join(folder, 'decoded.wav');
    execFileSync(renderer, [voiceSample, '--mode', 'bypass', '-o', decoded], { stdio: 'pipe' });
    voice = readWav(decoded);
});

after(() => rmSync(folder, { recursive: true, force: true }));

/** The channels measured, fed `piece` frames at a time. */
function measure(channels, sampleRate, piece) {
    const m = LoudnessMeter.open(meter, sampleRate, channels.length);
    for (let start = 0; start < channels[0].length; start += piece) {
        const count = Math.min(piece, channels[0].length - start);
        m.add(channels.map((c) => c.subarray(start, start + count)), count);
    }
    return m.finish();
}

// The figures every face shows, in --analyze's column order.
const FIELDS = ['integratedLufs', 'loudnessRangeLu', 'truePeakDbtp', 'samplePeakDbfs', 'maxMomentaryLufs', 'maxShortTermLufs'];
// The report's names for them.
const REPORT_FIELDS = ['integrated_lufs', 'lra_lu', 'true_peak_dbtp', 'sample_peak_dbfs', 'max_momentary_lufs', 'max_short_term_lufs'];

/** --analyze's figures for a file. */
function analyse(path) {
    const row = execFileSync(renderer, ['--analyze', path], { stdio: ['ignore', 'pipe', 'pipe'] }).toString().trim().split('\n')[1];
    const values = row.trim().split(/\s+/).slice(-FIELDS.length).map(Number);
    return Object.fromEntries(FIELDS.map((field, i) => [field, values[i]]));
}

test('reads the published figures of the EBU test signals', () => {
    const cases = readCases();
    assert.ok(cases.length >= 20, `only ${cases.length} cases`);
    for (const c of cases) {
        const figures = measure(signalOf(c), c.sampleRate, 32768);
        for (const { quantity, value, below, above } of c.expected) {
            const measured = figures[fieldOf[quantity]];
            assert.ok(measured >= value - below && measured <= value + above,
                      `${c.name} ${quantity}: ${measured}, published ${value} (-${below}/+${above})`);
        }
    }
});

test('measures as orvanta-render --analyze, stereo and mono, whatever the pieces it is fed', (t) => {
    // The sample six times over at six levels: a minute of programme whose loudness moves.
    const gains = [1, 0.5, 0.7, 0.35, 0.9, 0.6];
    const length = voice.channels[0].length;
    const long = voice.channels.map((c) => Float32Array.from({ length: 6 * length }, (_, i) => c[i % length] * gains[Math.floor(i / length)]));

    for (const [name, channels] of [['stereo', long], ['mono', [long[0]]]]) {
        const path = join(folder, `${name}.wav`);
        writeFloatWav(path, voice.sampleRate, channels);
        const expected = analyse(path);
        const made = measure(channels, voice.sampleRate, 32768);
        t.diagnostic(`${name}: ` + FIELDS.map((field) => `${field} ${made[field].toFixed(3)} (renderer ${expected[field]})`).join(', '));
        // One meter on every face: each figure within 0.05 of --analyze's
        // (which prints two decimals), the range too, both at 10 Hz.
        for (const field of FIELDS)
            assert.ok(Math.abs(made[field] - expected[field]) <= 0.05, `${name} ${field}: ${made[field]} against ${expected[field]}`);
        assert.equal(made.curve.length, Math.floor((6 * length) / 4800), `${name}: a point per 100 ms`);
        assert.equal(made.secondsPerPoint, 0.1);

        const inOddPieces = measure(channels, voice.sampleRate, 1001);
        assert.deepEqual({ ...inOddPieces, curve: null }, { ...made, curve: null }, `${name}: fed in pieces of 1001`);
        assert.deepEqual(inOddPieces.curve, made.curve);
    }
});

test('says what it cannot measure, and refuses what it cannot take', () => {
    const silence = [new Float32Array(48000 * 4), new Float32Array(48000 * 4)];
    const quiet = measure(silence, 48000, 32768);
    assert.deepEqual([quiet.integratedLufs, quiet.loudnessRangeLu, quiet.truePeakDbtp, quiet.samplePeakDbfs],
                     ['-Infinity', null, '-Infinity', '-Infinity'], 'silence');
    const short = measure([Float32Array.from({ length: 9600 }, (_, i) => Math.sin(i / 10))], 48000, 32768);
    assert.equal(short.integratedLufs, null, 'under 400 ms has no integrated loudness');
    assert.equal(short.loudnessRangeLu, null, 'under 3 s has no range');
    assert.ok(Math.abs(short.samplePeakDbfs) < 0.01, `a full-scale sine's samples peak at ${short.samplePeakDbfs}`);
    assert.ok(short.truePeakDbtp >= short.samplePeakDbfs, `true peak ${short.truePeakDbtp} under the sample peak`);

    assert.equal(LoudnessMeter.open(meter, 7999, 2), null, 'under 8 kHz');
    assert.equal(LoudnessMeter.open(meter, 48000, 3), null, 'three channels');
    const m = meter;
    const handle = m.orvanta_meter_create(48000, 1);
    assert.ok(handle >= 0);
    assert.equal(m.orvanta_meter_add(handle, m.orvanta_meter_chunk_frames() + 1), -1, 'more than a chunk');
    assert.equal(m.orvanta_meter_buffer(handle, 1), 0, 'a second channel of a mono meter');
    assert.ok(Number.isNaN(m.orvanta_meter_integrated_lufs(handle)), 'figures before measuring');
    m.orvanta_meter_destroy(handle);
    for (const bad of [-1, handle, 8, 1 << 30]) {
        assert.equal(m.orvanta_meter_add(bad, 0), -1, `add on handle ${bad}`);
        assert.equal(m.orvanta_meter_measure(bad), -1, `measure on handle ${bad}`);
        assert.equal(m.orvanta_meter_curve_points(bad), 0);
        m.orvanta_meter_destroy(bad);
    }
});

test('shows the figures --analyze and the report show for the sample through Medium', (t) => {
    // The renderer's two faces (--analyze's table, --report's JSON) and the
    // page's meter, on the bundled sample as the chain leaves it.
    const output = join(folder, 'medium.wav');
    const report = join(folder, 'report.json');
    const table = execFileSync(renderer, [voiceSample, '--mode', 'Medium', '--analyze', '--report', report, '-o', output],
                               { stdio: ['ignore', 'pipe', 'pipe'] }).toString().trim().split('\n');
    const printed = table[2].trim().split(/\s+/).slice(-FIELDS.length).map(Number);
    const reported = JSON.parse(readFileSync(report, 'utf8')).files[0].loudness_after;
    const rendered = readWav(output);
    const page = measure(rendered.channels, rendered.sampleRate, 32768);

    FIELDS.forEach((field, i) => {
        t.diagnostic(`${field}: --analyze ${printed[i]}, report ${reported[REPORT_FIELDS[i]]}, page ${page[field].toFixed(3)}`);
        assert.equal(reported[REPORT_FIELDS[i]], printed[i], `${field}: the report against --analyze`);
        assert.ok(Math.abs(page[field] - printed[i]) <= 0.05, `${field}: the page's ${page[field]} against ${printed[i]}`);
    });
});

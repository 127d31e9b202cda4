// orvanta-render's output for the bundled sample, as 32-bit float WAVs: the
// reference that the page's downloads must match; and the renderer run on any
// file, its --analyze table read.

import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { encodeWav } from '../page/wav-file.js';
import { readWav } from './wav-reader.mjs';
import { REPO } from './paths.mjs';

export function rendererPath() {
    const path = process.env.ORVANTA_RENDER || `${REPO}build/tools/render/orvanta-render`;
    if (!existsSync(path))
        throw new Error(`orvanta-render not found at ${path}: build it (scripts/build.sh) or set ORVANTA_RENDER`);
    return path;
}

const render = (input, mode, output) =>
    execFileSync(rendererPath(), [input, '--mode', mode, '-o', output], { stdio: ['ignore', 'ignore', 'pipe'] });

/** orvanta-render on `input` with `args` into `output` (replaced); its stdout. */
export function runRenderer(input, args, output) {
    return execFileSync(rendererPath(), [input, ...args, '--overwrite', '-o', output], { stdio: ['ignore', 'pipe', 'pipe'] })
        .toString();
}

/** The rows of --analyze's table: { path: { integratedLufs, loudnessRangeLu,
    truePeakDbtp, samplePeakDbfs, maxMomentaryLufs, maxShortTermLufs } }, n/a
    as null, -inf as -Infinity. */
export function parseAnalysis(table) {
    const number = (text) => (text === 'n/a' ? null : text === '-inf' ? -Infinity : Number(text));
    const names = ['integratedLufs', 'loudnessRangeLu', 'truePeakDbtp', 'samplePeakDbfs', 'maxMomentaryLufs', 'maxShortTermLufs'];
    const rows = {};
    for (const line of table.trim().split('\n').slice(1)) {
        const fields = line.trim().split(/\s+/);
        const values = fields.slice(-names.length).map(number);
        rows[fields.slice(0, -names.length).join(' ')] = Object.fromEntries(names.map((name, i) => [name, values[i]]));
    }
    return rows;
}

/** The sample as float WAVs (stereo and its left channel as mono), and the
    renderer's output for each of them in each mode named. The renderer keeps
    the input's sample format, so it gets float input to give float output. */
export function makeReferences(folder, modes) {
    const sample = `${REPO}samples/voice-sample.flac`;
    // In bypass the renderer hands back the FLAC's 16-bit samples unchanged.
    const pcm = join(folder, 'voice-sample-16.wav');
    render(sample, 'bypass', pcm);
    const input = readWav(readFileSync(pcm));

    const stereo = join(folder, 'voice-sample.wav');
    const mono = join(folder, 'voice-sample-mono.wav');
    writeFileSync(stereo, Buffer.from(encodeWav(input.sampleRate, input.channels, 'float32')));
    writeFileSync(mono, Buffer.from(encodeWav(input.sampleRate, [input.channels[0]], 'float32')));

    const outputs = {};
    for (const [layout, path] of [['stereo', stereo], ['mono', mono]]) {
        outputs[layout] = {};
        for (const mode of modes) {
            const output = join(folder, `reference-${layout}-${mode}.wav`);
            render(path, mode, output);
            outputs[layout][mode] = readWav(readFileSync(output));
        }
    }
    return { input, stereoPath: stereo, monoPath: mono, flacPath: sample, pcm16Path: pcm, outputs };
}

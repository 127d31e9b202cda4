// The EBU Tech 3341 and 3342 cases of tests/loudness/ebu-cases.txt, the table
// every face of the meter is held to, and their signals made as
// tests/loudness/TestSignals.cpp makes them.

import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';

export const casesPath = fileURLToPath(new URL('../../../tests/loudness/ebu-cases.txt', import.meta.url));

const number = (text) => {
    const t = text.trim();
    if (t === '-inf')
        return -Infinity;
    const value = Number(t);
    if (t === '' || Number.isNaN(value))
        throw new Error(`not a number: "${t}"`);
    return value;
};

/** [{ name, numChannels, sampleRate, frequency, rateDivisor, phaseDegrees,
    segments: [{ levelDbfs, seconds }], expected: [{ quantity, value, below, above }] }] */
export function readCases(path = casesPath) {
    const cases = [];
    readFileSync(path, 'utf8').split('\n').forEach((line, index) => {
        if (line.trim() === '' || line.trim().startsWith('#'))
            return;
        try {
            const fields = line.split('|');
            if (fields.length !== 7)
                throw new Error('seven fields');
            const tone = fields[3].trim();
            const ofRate = tone.startsWith('rate/');
            cases.push({
                name: fields[0].trim(),
                numChannels: number(fields[1]),
                sampleRate: number(fields[2]),
                frequency: ofRate ? 0 : number(tone),
                rateDivisor: ofRate ? number(tone.slice(5)) : 0,
                phaseDegrees: number(fields[4]),
                segments: fields[5].split(',').map((segment) => {
                    const parts = segment.split('@');
                    if (parts.length !== 2)
                        throw new Error(`a segment: "${segment}"`);
                    return { levelDbfs: number(parts[0]), seconds: number(parts[1]) };
                }),
                expected: fields[6].split(';').map((figure) => {
                    const words = figure.trim().split(/\s+/);
                    if (words.length !== 4)
                        throw new Error(`a figure: "${figure}"`);
                    return { quantity: words[0], value: number(words[1]), below: number(words[2]), above: number(words[3]) };
                }),
            });
        } catch (error) {
            throw new Error(`${path}:${index + 1}: cannot read ${error.message}`);
        }
    });
    return cases;
}

/** The case's signal: one Float32Array per channel. */
export function signalOf(c) {
    const frequency = c.rateDivisor > 0 ? c.sampleRate / c.rateDivisor : c.frequency;
    const samples = [];
    for (const { levelDbfs, seconds } of c.segments) {
        const amplitude = 10 ** (levelDbfs / 20);
        const end = samples.length + Math.round(seconds * c.sampleRate);
        // The phase from the start of the tone, so a level step keeps it.
        for (let i = samples.length; i < end; ++i)
            samples.push(amplitude * Math.sin(2 * Math.PI * frequency * i / c.sampleRate + c.phaseDegrees * Math.PI / 180));
    }
    const channel = Float32Array.from(samples);
    const fadeLength = Math.min(Math.floor(channel.length / 2), Math.round(0.005 * c.sampleRate));
    for (let i = 0; i < fadeLength; ++i) {
        const gain = Math.fround(0.5 - 0.5 * Math.cos(Math.PI * i / fadeLength));
        channel[i] *= gain;
        channel[channel.length - 1 - i] *= gain;
    }
    return Array.from({ length: c.numChannels }, () => channel.slice());
}

/** The meter's field for a quantity of the table. */
export const fieldOf = {
    integrated: 'integratedLufs',
    range: 'loudnessRangeLu',
    truePeak: 'truePeakDbtp',
    maxMomentary: 'maxMomentaryLufs',
    maxShortTerm: 'maxShortTermLufs',
};

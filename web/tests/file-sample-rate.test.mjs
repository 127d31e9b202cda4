// The file's own sample rate, read from the header of each container the page
// decodes, so that the browser decodes without resampling.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { fileSampleRate } from '../page/file-sample-rate.js';
import { encodeWav } from '../page/wav-file.js';
import { REPO } from './paths.mjs';

const bytes = (...parts) => Uint8Array.from(parts.flatMap((p) => (typeof p === 'string' ? [...p].map((c) => c.charCodeAt(0)) : p)));
const le32 = (v) => [v & 0xff, (v >> 8) & 0xff, (v >> 16) & 0xff, (v >>> 24) & 0xff];
const be32 = (v) => [(v >>> 24) & 0xff, (v >> 16) & 0xff, (v >> 8) & 0xff, v & 0xff];
const zeros = (n) => new Array(n).fill(0);

function flacHeader(rate) {
    // STREAMINFO: block sizes (4 bytes), frame sizes (6), then 20 bits of rate.
    return bytes('fLaC', [0x00, 0, 0, 34], zeros(10), [(rate >> 12) & 0xff, (rate >> 4) & 0xff, ((rate & 0xf) << 4) | 0x02], zeros(21));
}

function aiffHeader(rate) {
    // COMM: channels, frames, bits, then the rate as an 80-bit extended float.
    const exponent = Math.floor(Math.log2(rate));
    const mantissaHi = Math.round(rate * 2 ** (31 - exponent)) >>> 0;
    const biased = 16383 + exponent;
    return bytes('FORM', be32(46), 'AIFF', 'COMM', be32(18), [0, 2], be32(0), [0, 16], [biased >> 8, biased & 0xff],
                 be32(mantissaHi), be32(0));
}

function oggVorbisHeader(rate) {
    return bytes('OggS', [0, 2], zeros(20), [1, 30], [1], 'vorbis', be32(0), [2], le32(rate), zeros(13));
}

function mp4Header(rate) {
    // ftyp, then (somewhere in moov) an mp4a sample entry with a 16.16 rate.
    return bytes(be32(16), 'ftypM4A ', be32(0), be32(36), 'mp4a', zeros(6), [0, 1], zeros(8), [0, 2, 0, 16], zeros(4),
                 [(rate >> 8) & 0xff, rate & 0xff, 0, 0]);
}

test('sample rates from WAV, AIFF, FLAC, Ogg, MP3, ADTS and MP4 headers', () => {
    const cases = [
        ['WAV 44.1 kHz', new Uint8Array(encodeWav(44100, [new Float32Array(4)], 'float32'))],
        ['WAV 96 kHz, 24-bit', new Uint8Array(encodeWav(96000, [new Float32Array(4)], 'pcm24'))],
        ['AIFF 22.05 kHz', aiffHeader(22050)],
        ['FLAC 48 kHz', flacHeader(48000)],
        ['FLAC 192 kHz', flacHeader(192000)],
        ['Ogg Vorbis 32 kHz', oggVorbisHeader(32000)],
        ['Ogg Opus (always 48 kHz)', bytes('OggS', [0, 2], zeros(20), [1, 19], 'OpusHead', [1, 2], zeros(20))],
        ['MP3 after an ID3 tag, 44.1 kHz', bytes('ID3', [3, 0, 0, 0, 0, 0, 4], zeros(4), [0xff, 0xfb, 0x90, 0x64], zeros(8))],
        ['MPEG-2 layer III, 24 kHz', bytes([0xff, 0xf3, 0x44, 0xc4], zeros(8))],
        ['ADTS AAC, 16 kHz', bytes([0xff, 0xf1, 0x60, 0x80], zeros(8))],
        ['M4A 44.1 kHz', mp4Header(44100)],
    ];
    const expected = [44100, 96000, 22050, 48000, 192000, 32000, 48000, 44100, 24000, 16000, 44100];
    cases.forEach(([name, header], i) => assert.equal(fileSampleRate(header), expected[i], name));
});

test('the bundled sample reads as 48 kHz; unknown, cut-off and absurd headers give null', () => {
    assert.equal(fileSampleRate(new Uint8Array(readFileSync(`${REPO}samples/voice-sample.flac`))), 48000);
    for (const [name, header] of [
        ['empty', new Uint8Array(0)],
        ['text', bytes('hello, this is not audio at all')],
        ['WAV without fmt', bytes('RIFF', le32(4), 'WAVE')],
        ['FLAC cut inside STREAMINFO', flacHeader(48000).subarray(0, 12)],
        ['FLAC at 1 Hz', flacHeader(1)],
    ])
        assert.equal(fileSampleRate(header), null, name);
});

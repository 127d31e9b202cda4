// The file's own sample rate and integer depth, read from the header of each
// container the page decodes, so that the browser decodes without resampling
// and integer samples can be put back on the renderer's grid.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { readAudioHeader } from '../page/audio-file-header.js';
import { encodeWav } from '../page/wav-file.js';
import { REPO } from './paths.mjs';

const bytes = (...parts) => Uint8Array.from(parts.flatMap((p) => (typeof p === 'string' ? [...p].map((c) => c.charCodeAt(0)) : p)));
const le32 = (v) => [v & 0xff, (v >> 8) & 0xff, (v >> 16) & 0xff, (v >>> 24) & 0xff];
const be32 = (v) => [(v >>> 24) & 0xff, (v >> 16) & 0xff, (v >> 8) & 0xff, v & 0xff];
const zeros = (n) => new Array(n).fill(0);

function flacHeader(rate, bits) {
    // STREAMINFO: block sizes (4 bytes), frame sizes (6), then 20 bits of rate,
    // 3 of channels - 1 (stereo here), 5 of bits - 1.
    return bytes('fLaC', [0x00, 0, 0, 34], zeros(10),
                 [(rate >> 12) & 0xff, (rate >> 4) & 0xff, ((rate & 0xf) << 4) | 0x02 | ((bits - 1) >> 4), ((bits - 1) & 0xf) << 4],
                 zeros(20));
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

test('rates and integer depths from WAV, AIFF, FLAC, Ogg, MP3, ADTS and MP4 headers', () => {
    const cases = [
        ['WAV 44.1 kHz float', new Uint8Array(encodeWav(44100, [new Float32Array(4)], 'float32')), 44100, null],
        ['WAV 96 kHz, 24-bit', new Uint8Array(encodeWav(96000, [new Float32Array(4)], 'pcm24')), 96000, 24],
        ['WAV 8 kHz, 16-bit', new Uint8Array(encodeWav(8000, [new Float32Array(4)], 'pcm16')), 8000, 16],
        ['AIFF 22.05 kHz, 16-bit', aiffHeader(22050), 22050, 16],
        ['FLAC 48 kHz, 16-bit', flacHeader(48000, 16), 48000, 16],
        ['FLAC 192 kHz, 24-bit', flacHeader(192000, 24), 192000, 24],
        ['Ogg Vorbis 32 kHz', oggVorbisHeader(32000), 32000, null],
        ['Ogg Opus (always 48 kHz)', bytes('OggS', [0, 2], zeros(20), [1, 19], 'OpusHead', [1, 2], zeros(20)), 48000, null],
        ['MP3 after an ID3 tag, 44.1 kHz', bytes('ID3', [3, 0, 0, 0, 0, 0, 4], zeros(4), [0xff, 0xfb, 0x90, 0x64], zeros(8)), 44100, null],
        ['MPEG-2 layer III, 24 kHz', bytes([0xff, 0xf3, 0x44, 0xc4], zeros(8)), 24000, null],
        ['ADTS AAC, 16 kHz', bytes([0xff, 0xf1, 0x60, 0x80], zeros(8)), 16000, null],
        ['M4A 44.1 kHz', mp4Header(44100), 44100, null],
    ];
    for (const [name, header, sampleRate, integerBits] of cases)
        assert.deepEqual(readAudioHeader(header), { sampleRate, integerBits }, name);
});

test('the bundled sample reads as 48 kHz 16-bit; unknown, cut-off and absurd headers give null', () => {
    assert.deepEqual(readAudioHeader(new Uint8Array(readFileSync(`${REPO}samples/voice-sample.flac`))),
                     { sampleRate: 48000, integerBits: 16 });
    for (const [name, header] of [
        ['empty', new Uint8Array(0)],
        ['text', bytes('hello, this is not audio at all')],
        ['WAV without fmt', bytes('RIFF', le32(4), 'WAVE')],
        ['FLAC cut inside STREAMINFO', flacHeader(48000, 16).subarray(0, 12)],
        ['FLAC at 1 Hz', flacHeader(1, 16)],
    ])
        assert.equal(readAudioHeader(header).sampleRate, null, name);
});

// The waveform's peaks gathered as the audio streams past: whatever the blocks
// it is fed in, each column holds the extremes of its own stretch of audio.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { WaveformPeaks } from '../page/waveform.js';

test('each column holds the lowest and highest sample of its stretch, fed in any blocks', () => {
    for (const [length, columns, block] of [[123457, 1200, 32768], [123457, 1200, 777], [5000, 1200, 1], [2400, 1200, 5000]]) {
        const channels = [0, 1].map((c) => Float32Array.from({ length }, (_, i) => Math.sin(i * (0.013 + c * 0.007)) * (i % 97) / 97));
        const peaks = new WaveformPeaks(columns, length);
        for (let start = 0; start < length; start += block) {
            const count = Math.min(block, length - start);
            peaks.add(channels.map((c) => c.subarray(start, start + count)), count);
        }
        for (let k = 0; k < columns; ++k) {
            const from = Math.floor((k * length) / columns), to = Math.floor(((k + 1) * length) / columns);
            let low = 0, high = 0;
            for (const channel of channels)
                for (let i = from; i < to; ++i) {
                    low = Math.min(low, channel[i]);
                    high = Math.max(high, channel[i]);
                }
            assert.equal(peaks.peaks[2 * k], Math.fround(low), `${length} frames in blocks of ${block}: column ${k} low`);
            assert.equal(peaks.peaks[2 * k + 1], Math.fround(high), `${length} frames in blocks of ${block}: column ${k} high`);
        }
    }
});

// Integer samples decoded the browser's way (positive ones over 2^(bits - 1) - 1)
// go back onto the renderer's grid (all over 2^(bits - 1)), exactly.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { restoreIntegerScale } from '../page/integer-samples.js';

function decodedUnevenly(integers, bits) {
    const half = 2 ** (bits - 1);
    return Float32Array.from(integers, (v) => (v < 0 ? v / half : v / (half - 1)));
}

test('every 8 and 16-bit integer comes back as integer / 2^(bits - 1), negatives untouched', () => {
    for (const bits of [8, 16]) {
        const half = 2 ** (bits - 1);
        const integers = Array.from({ length: 2 * half }, (_, i) => i - half);
        // Both roundings a browser might use: a division, or a float multiply.
        const divided = decodedUnevenly(integers, bits);
        const multiplied = Float32Array.from(integers, (v) => (v < 0 ? v / half : Math.fround(v * Math.fround(1 / (half - 1)))));
        for (const decoded of [divided, multiplied]) {
            assert.equal(restoreIntegerScale([decoded], bits), true);
            integers.forEach((v, i) => assert.equal(decoded[i], v / half, `${bits}-bit ${v}`));
        }
    }
});

test('left alone: 24-bit and float sources, and samples already on the even grid', () => {
    const even = Float32Array.from([-1, -0.5, 0, 0.25, 32767 / 32768]);
    const copy = even.slice();
    assert.equal(restoreIntegerScale([even], 16), false);
    assert.deepEqual(even, copy);

    const deep = decodedUnevenly([-8388608, 5, 8388607], 24);
    const deepCopy = deep.slice();
    assert.equal(restoreIntegerScale([deep], 24), false);
    assert.deepEqual(deep, deepCopy);
});

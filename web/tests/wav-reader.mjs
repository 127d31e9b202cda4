// Reads the WAV files the tests compare: 16, 24-bit integer and 32-bit float
// PCM, into one Float32Array per channel (integers scaled by 2^(bits - 1)).

export function readWav(bytes) {
    const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    const text = (at) => String.fromCharCode(...bytes.subarray(at, at + 4));
    if (text(0) !== 'RIFF' || text(8) !== 'WAVE')
        throw new Error('not a WAV file');

    let format = null;
    for (let at = 12; at + 8 <= bytes.length;) {
        const id = text(at);
        const size = view.getUint32(at + 4, true);
        const body = at + 8;
        if (id === 'fmt ') {
            let tag = view.getUint16(body, true);
            // WAVE_FORMAT_EXTENSIBLE: the real tag starts the sub-format GUID.
            if (tag === 0xfffe)
                tag = view.getUint16(body + 24, true);
            format = { tag, channels: view.getUint16(body + 2, true), sampleRate: view.getUint32(body + 4, true),
                       bits: view.getUint16(body + 14, true) };
        } else if (id === 'data') {
            if (!format)
                throw new Error('WAV data before its format');
            const { tag, channels: numChannels, bits } = format;
            const bytesPerSample = bits / 8;
            const frames = Math.floor(size / (numChannels * bytesPerSample));
            const channels = Array.from({ length: numChannels }, () => new Float32Array(frames));
            for (let i = 0; i < frames; ++i) {
                for (let c = 0; c < numChannels; ++c) {
                    const p = body + (i * numChannels + c) * bytesPerSample;
                    let v;
                    if (tag === 3 && bits === 32)
                        v = view.getFloat32(p, true);
                    else if (tag === 1 && bits === 16)
                        v = view.getInt16(p, true) / 32768;
                    else if (tag === 1 && bits === 24)
                        v = ((view.getUint8(p) | (view.getUint8(p + 1) << 8) | (view.getInt8(p + 2) << 16))) / 8388608;
                    else
                        throw new Error(`WAV format ${tag} with ${bits} bits is not read here`);
                    channels[c][i] = v;
                }
            }
            return { sampleRate: format.sampleRate, bits, float: tag === 3, channels };
        }
        at = body + size + (size & 1);
    }
    throw new Error('WAV file without data');
}

/** The largest absolute difference between two sets of channels, and where;
    Infinity when their shapes differ or a NaN sits on one side only. */
export function largestDifference(a, b) {
    if (a.length !== b.length || a.some((c, i) => c.length !== b[i].length))
        return { difference: Infinity, channel: -1, frame: -1 };
    let worst = { difference: 0, channel: 0, frame: 0 };
    for (let c = 0; c < a.length; ++c) {
        for (let i = 0; i < a[c].length; ++i) {
            const x = a[c][i], y = b[c][i];
            if (Object.is(x, y))
                continue;
            const d = Number.isNaN(x) || Number.isNaN(y) ? Infinity : Math.abs(x - y);
            if (d > worst.difference)
                worst = { difference: d, channel: c, frame: i };
        }
    }
    return worst;
}

/** True when both hold the same float bit patterns throughout (so -0 differs from +0). */
export function identical(a, b) {
    return a.length === b.length && a.every((c, i) => c.length === b[i].length && c.every((v, j) => Object.is(v, b[i][j])));
}

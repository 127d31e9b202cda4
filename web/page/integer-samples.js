// Chromium turns decoded integer samples into floats unevenly: negative ones
// divided by 2^(bits - 1), positive ones by 2^(bits - 1) - 1, so that full scale
// is +-1. orvanta-render, like the plug-in's hosts, divides both by 2^(bits - 1).
// For 16-bit samples the two differ by up to 3e-5, far above the float's own
// precision, so the page puts each positive sample back on the renderer's grid:
// the float times 2^(bits - 1) - 1 is the integer to within 0.002 whichever way
// the browser rounded, and dividing that integer by 2^(bits - 1) is exact.

/** Depths whose uneven scaling shows in a float; from 24 bits on the two
    scales round to the same float nearly always, and nothing is changed. */
export const RESCALED_DEPTHS = Object.freeze([8, 16]);

/** Rescales the positive samples of channels decoded from integers of `bits`
    in place. Returns true when it changed anything. A browser that already
    divides evenly gives samples that are not on its grid: they are left as they are. */
export function restoreIntegerScale(channels, bits) {
    if (!RESCALED_DEPTHS.includes(bits))
        return false;
    const largest = 2 ** (bits - 1) - 1;
    const scale = 2 ** (bits - 1);

    // Only when every positive sample sits on the uneven grid.
    for (const channel of channels) {
        for (let i = 0; i < channel.length; ++i) {
            const x = channel[i];
            if (x > 0 && Math.abs(x * largest - Math.round(x * largest)) > 0.01)
                return false;
        }
    }

    let changed = false;
    for (const channel of channels) {
        for (let i = 0; i < channel.length; ++i) {
            const x = channel[i];
            if (x > 0) {
                const restored = Math.round(x * largest) / scale;
                changed ||= restored !== x;
                channel[i] = restored;
            }
        }
    }
    return changed;
}

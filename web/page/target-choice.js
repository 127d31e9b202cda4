// The page's loudness target choice, as orvanta-render's options have it: off,
// podcast, broadcast, or a LUFS value with a true-peak ceiling, refused with the
// renderer's own words when out of range.

/** What the page's target choice means, as orvanta-render's options: podcast
    (-16 LUFS, mono -19), broadcast (-23), or a LUFS value; ceiling -1 dBTP
    unless given. */
export const TARGET_PRESETS = Object.freeze({
    podcast: { stereoLufs: -16, monoLufs: -19 },
    broadcast: { stereoLufs: -23, monoLufs: -23 },
});
export const DEFAULT_CEILING_DBTP = -1;
export const LUFS_RANGE = Object.freeze([-60, 0]);
export const CEILING_RANGE = Object.freeze([-20, 0]);

// As the renderer reads numbers: an optional minus, digits with at most one
// point, at least one digit.
const PLAIN_DECIMAL = /^-?(?=[0-9.]{1,20}$)[0-9]*\.?[0-9]*$/;

function parseDecimal(text) {
    const trimmed = String(text).trim();
    return PLAIN_DECIMAL.test(trimmed) && /[0-9]/.test(trimmed) ? Number(trimmed) : null;
}

/** A custom target from the page's two fields: { lufs, ceilingDbtp }, or
    { error } with one line saying what is wrong, as the renderer says it. */
export function parseCustomTarget(lufsText, ceilingText) {
    const lufs = parseDecimal(lufsText);
    if (lufs === null)
        return { error: `loudness must be a number of LUFS such as -16, not "${lufsText}"` };
    if (lufs < LUFS_RANGE[0] || lufs > LUFS_RANGE[1])
        return { error: `loudness ${String(lufsText).trim()} LUFS is out of range: give ${LUFS_RANGE[0]} to ${LUFS_RANGE[1]} LUFS` };
    const ceilingDbtp = parseDecimal(ceilingText);
    if (ceilingDbtp === null)
        return { error: `true peak must be a number of dBTP such as -1, not "${ceilingText}"` };
    if (ceilingDbtp < CEILING_RANGE[0] || ceilingDbtp > CEILING_RANGE[1])
        return { error: `true peak ${String(ceilingText).trim()} dBTP is out of range: give ${CEILING_RANGE[0]} to ${CEILING_RANGE[1]} dBTP` };
    return { lufs, ceilingDbtp };
}

/** The loudness a preset or custom choice asks of audio with numChannels. */
export function targetFor(choice, numChannels) {
    if (!choice)
        return null;
    if (choice.preset) {
        const preset = TARGET_PRESETS[choice.preset];
        return { lufs: numChannels === 1 ? preset.monoLufs : preset.stereoLufs, ceilingDbtp: DEFAULT_CEILING_DBTP };
    }
    return { lufs: choice.lufs, ceilingDbtp: choice.ceilingDbtp };
}

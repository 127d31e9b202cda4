// Triangular (TPDF) dither, the same numbers as orvanta-render's: the difference
// of two uniform values from a xorshift64* generator, seeded through splitmix64,
// one generator per channel (seed + channel). The 64-bit state is kept as two
// 32-bit halves so that each sample costs no BigInt arithmetic.

/** The seed orvanta-render uses: the same dither for every render of a file. */
export const RENDER_DITHER_SEED = 0x4f7276616e746144n;

function splitmix64(seed) {
    const mask = (1n << 64n) - 1n;
    let z = (seed + 0x9e3779b97f4a7c15n) & mask;
    z = ((z ^ (z >> 30n)) * 0xbf58476d1ce4e5b9n) & mask;
    z = ((z ^ (z >> 27n)) * 0x94d049bb133111ebn) & mask;
    z ^= z >> 31n;
    return z !== 0n ? z : 1n;
}

const MULTIPLIER_HI = 0x2545f491;
const MULTIPLIER_LO = 0x4f6cdd1d;
const M0 = MULTIPLIER_LO & 0xffff;
const M1 = MULTIPLIER_LO >>> 16;

export class TpdfDither {
    constructor(seed) {
        const state = splitmix64(BigInt.asUintN(64, BigInt(seed)));
        // In a typed array: plain fields above 2^31 would be boxed on every store.
        this.state = Uint32Array.of(Number(state >> 32n), Number(state & 0xffffffffn));
    }

    /** From 0 (inclusive) to 1 (exclusive). */
    nextUniform() {
        const state = this.state;
        let hi = state[0], lo = state[1];
        // state ^= state >> 12
        lo = (lo ^ ((lo >>> 12) | (hi << 20))) >>> 0;
        hi = (hi ^ (hi >>> 12)) >>> 0;
        // state ^= state << 25
        hi = (hi ^ ((hi << 25) | (lo >>> 7))) >>> 0;
        lo = (lo ^ (lo << 25)) >>> 0;
        // state ^= state >> 27
        lo = (lo ^ ((lo >>> 27) | (hi << 5))) >>> 0;
        hi = (hi ^ (hi >>> 27)) >>> 0;
        state[0] = hi;
        state[1] = lo;

        // (state * multiplier) mod 2^64, then its top 53 bits as a fraction.
        // The low word is Math.imul's; the high word of the low halves' product
        // comes from 16-bit pieces (each partial product below 2^32), and the
        // high halves only add to it mod 2^32.
        const productLo = Math.imul(lo, MULTIPLIER_LO) >>> 0;
        const l0 = lo & 0xffff, l1 = lo >>> 16;
        const p01 = l0 * M1, p10 = l1 * M0;
        const carry = (((l0 * M0) >>> 16) + (p01 & 0xffff) + (p10 & 0xffff)) >>> 16;
        const productHi = (l1 * M1 + (p01 >>> 16) + (p10 >>> 16) + carry
                           + Math.imul(hi, MULTIPLIER_LO) + Math.imul(lo, MULTIPLIER_HI)) >>> 0;
        return (productHi * 2097152 + (productLo >>> 11)) / 9007199254740992;
    }

    /** The next dither value, in steps: greater than -1 and less than +1. */
    next() {
        const first = this.nextUniform();
        return first - this.nextUniform();
    }
}

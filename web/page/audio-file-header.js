// What an audio file's header says about its samples. The browser decodes every
// file to the rate of the context that decodes it, so the page must know the
// file's own rate first, or the chain would hear resampled audio; and it scales
// integer samples unevenly (see integer-samples.js), so the page must know
// their depth to undo that.

function ascii(bytes, at, length) {
    let s = '';
    for (let i = 0; i < length && at + i < bytes.length; ++i)
        s += String.fromCharCode(bytes[at + i]);
    return s;
}

const u32le = (b, i) => (b[i] | (b[i + 1] << 8) | (b[i + 2] << 16) | (b[i + 3] << 24)) >>> 0;
const u32be = (b, i) => ((b[i] << 24) | (b[i + 1] << 16) | (b[i + 2] << 8) | b[i + 3]) >>> 0;
const u16be = (b, i) => (b[i] << 8) | b[i + 1];

function wavHeader(b) {
    // RIFF/RF64/BW64 chunks after the 12-byte header; fmt carries the rate, the
    // format tag (1 integer PCM, or 0xfffe with the tag in its sub-format) and
    // the depth.
    for (let at = 12; at + 8 <= b.length;) {
        const size = u32le(b, at + 4);
        if (ascii(b, at, 4) === 'fmt ' && at + 24 <= b.length) {
            const tag = b[at + 8] | (b[at + 9] << 8);
            const subTag = at + 34 <= b.length ? b[at + 32] | (b[at + 33] << 8) : 0;
            const integer = tag === 1 || (tag === 0xfffe && subTag === 1);
            return { sampleRate: u32le(b, at + 12), integerBits: integer ? b[at + 22] | (b[at + 23] << 8) : null };
        }
        at += 8 + size + (size & 1);
    }
    return null;
}

function aiffHeader(b) {
    const compressed = ascii(b, 8, 4) === 'AIFC';
    for (let at = 12; at + 8 <= b.length;) {
        const size = u32be(b, at + 4);
        if (ascii(b, at, 4) === 'COMM' && at + 26 <= b.length) {
            // An 80-bit extended float: sign and exponent, then a 64-bit mantissa.
            const e = at + 16;
            const exponent = (u16be(b, e) & 0x7fff) - 16383;
            const mantissa = u32be(b, e + 2) * 4294967296 + u32be(b, e + 6);
            // AIFF-C names its encoding after the rate; plain integers are NONE,
            // twos or sowt.
            const encoding = compressed ? ascii(b, e + 10, 4) : 'NONE';
            const integer = ['NONE', 'twos', 'sowt'].includes(encoding);
            return { sampleRate: Math.round(mantissa * 2 ** (exponent - 63)), integerBits: integer ? u16be(b, at + 14) : null };
        }
        at += 8 + size + (size & 1);
    }
    return null;
}

function flacHeader(b, at) {
    // STREAMINFO follows the marker and its 4-byte block header: at byte 10 of
    // the block 20 bits of rate, 3 of channels - 1, 5 of bits - 1.
    const s = at + 8 + 10;
    if (s + 4 > b.length)
        return null;
    return { sampleRate: (b[s] << 12) | (b[s + 1] << 4) | (b[s + 2] >> 4),
             integerBits: (((b[s + 2] & 1) << 4) | (b[s + 3] >> 4)) + 1 };
}

function oggRate(b) {
    // The first page's packet: a Vorbis identification header, an Opus head
    // (always decoded at 48 kHz) or FLAC in Ogg.
    const segments = b[26];
    const at = 27 + segments;
    if (ascii(b, at + 1, 6) === 'vorbis' && b[at] === 1)
        return u32le(b, at + 12);
    if (ascii(b, at, 8) === 'OpusHead')
        return 48000;
    if (ascii(b, at + 1, 4) === 'FLAC')
        return flacHeader(b, at + 9)?.sampleRate ?? null;
    return null;
}

const MPEG_RATES = { 3: [44100, 48000, 32000], 2: [22050, 24000, 16000], 0: [11025, 12000, 8000] };

function mpegRate(b) {
    let at = 0;
    // Skip an ID3v2 tag: a 10-byte header and a size in 7-bit bytes.
    if (ascii(b, 0, 3) === 'ID3' && b.length >= 10)
        at = 10 + ((b[6] << 21) | (b[7] << 14) | (b[8] << 7) | b[9]);
    for (const end = Math.min(b.length - 4, at + 65536); at < end; ++at) {
        if (b[at] !== 0xff || (b[at + 1] & 0xe0) !== 0xe0)
            continue;
        const version = (b[at + 1] >> 3) & 3;
        const layer = (b[at + 1] >> 1) & 3;
        if (layer === 0) {
            // ADTS (AAC): the layer bits are zero; the sampling index follows.
            const index = (b[at + 2] >> 2) & 0xf;
            const adts = [96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350];
            if (index < adts.length)
                return adts[index];
            continue;
        }
        const rateIndex = (b[at + 2] >> 2) & 3;
        if (version !== 1 && rateIndex !== 3)
            return MPEG_RATES[version][rateIndex];
    }
    return null;
}

function mp4Rate(b) {
    // The first audio sample entry ('mp4a', 'alac', 'fLaC', 'Opus'): a 16.16
    // fixed-point rate at byte 32 of the entry (from its size field).
    for (const entry of ['mp4a', 'alac', 'fLaC', 'Opus']) {
        const codes = [...entry].map((c) => c.charCodeAt(0));
        for (let at = 4; at + 30 <= b.length; ++at) {
            if (b[at] === codes[0] && b[at + 1] === codes[1] && b[at + 2] === codes[2] && b[at + 3] === codes[3]) {
                const rate = u16be(b, at - 4 + 32);
                if (rate > 0)
                    return entry === 'Opus' ? 48000 : rate;
            }
        }
    }
    return null;
}

/** { sampleRate, integerBits } from the file's header: the rate it is stored
    at (null when the header cannot be read, and the caller lets the browser
    choose), and the depth of its integer samples (null for float, lossy or
    unknown samples). bytes: a Uint8Array of the file. */
export function readAudioHeader(bytes) {
    const magic = ascii(bytes, 0, 4);
    let header = null;
    if ((magic === 'RIFF' || magic === 'RF64' || magic === 'BW64') && ascii(bytes, 8, 4) === 'WAVE')
        header = wavHeader(bytes);
    else if (magic === 'FORM' && /^AIF[FC]$/.test(ascii(bytes, 8, 4)))
        header = aiffHeader(bytes);
    else if (magic === 'fLaC')
        header = flacHeader(bytes, 0);
    else if (magic === 'OggS')
        header = { sampleRate: oggRate(bytes), integerBits: null };
    else if (ascii(bytes, 4, 4) === 'ftyp')
        header = { sampleRate: mp4Rate(bytes), integerBits: null };
    else
        header = { sampleRate: mpegRate(bytes), integerBits: null };

    const rate = header?.sampleRate;
    const bits = header?.integerBits;
    return {
        sampleRate: Number.isFinite(rate) && rate >= 3000 && rate <= 768000 ? rate : null,
        integerBits: Number.isInteger(bits) && bits >= 1 && bits <= 32 ? bits : null,
    };
}

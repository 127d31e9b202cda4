// Compressed recordings (MP3, AAC in MP4, Opus and Vorbis in Ogg and WebM,
// FLAC) read a piece at a time from the File: mediabunny demuxes, WebCodecs
// decodes, and only the stretch the chain is working on is ever held decoded.
// The frames given are those orvanta-render decodes: the encoder's priming and
// padding left out where the file records them.

import { ALL_FORMATS, AudioSampleSink, BlobSource, Input } from './vendor/mediabunny.js';
import { recordedEndFrame } from './recorded-end.js';
import { readId3Chapters } from './id3-chapter-frames.js';
import { readVorbisChapters } from './vorbis-chapter-comments.js';
import { readMp4Chapters } from './mp4-chapters.js';

/** Whether this browser decodes through WebCodecs; without it the page decodes files whole. */
export const canStream = () => typeof AudioDecoder !== 'undefined';

/** A refusal worded for the page's status line. */
class UnreadableFile extends Error {}

/** The file's audio track (a video's too) and how to trim it. */
async function openTrack(file) {
    const input = new Input({ source: new BlobSource(file), formats: ALL_FORMATS });
    let track;
    try {
        track = await input.getPrimaryAudioTrack();
    } catch {
        track = null;
    }
    if (!track) {
        input.dispose?.();
        return null;
    }
    return { input, track };
}

// Integer samples as the renderer scales them, by 2^(bits - 1): the browser's
// own conversion to float divides positive ones by 2^(bits - 1) - 1.
const INTEGER_PLANES = {
    u8: [Uint8Array, (v) => (v - 128) / 128],
    s16: [Int16Array, (v) => v / 32768],
    s32: [Int32Array, (v) => v / 2147483648],
};

/** One channel of a decoded sample as floats. */
function planeOf(sample, channel) {
    const frames = sample.numberOfFrames;
    const integer = INTEGER_PLANES[sample.format?.replace('-planar', '')];
    const plane = new Float32Array(frames);
    if (!integer) {
        sample.copyTo(plane, { planeIndex: channel, format: 'f32-planar' });
        return plane;
    }
    const [Type, scale] = integer;
    const values = new Type(frames);
    sample.copyTo(values, { planeIndex: channel, format: `${sample.format.replace('-planar', '')}-planar` });
    for (let i = 0; i < frames; ++i)
        plane[i] = scale(values[i]);
    return plane;
}

/** Decoded stretches of the track in order, each one Float32Array per channel,
    priming and padding cut: calls onChunk(channels, frames) as they come. */
async function decodeInOrder({ track }, endFrame, onChunk) {
    const sink = new AudioSampleSink(track);
    const sampleRate = track.sampleRate;
    let position = 0; // frames given so far
    let origin = null; // where the audio starts on the track's time line: 0, or a later first sample's time
    for await (const sample of sink.samples()) {
        try {
            const frames = sample.numberOfFrames;
            // Where the sample sits on the audio's time line; before 0 is priming.
            const time = Math.round(sample.timestamp * sampleRate);
            origin ??= Math.max(0, time);
            const at = time - origin;
            const from = Math.max(0, position - at);
            const until = endFrame === null ? frames : Math.min(frames, endFrame - at);
            if (at > position)
                throw new UnreadableFile('has a gap in its audio');
            if (until <= from)
                continue;
            const channels = [];
            for (let c = 0; c < sample.numberOfChannels; ++c) {
                const plane = planeOf(sample, c);
                channels.push(from === 0 && until === frames ? plane : plane.subarray(from, until));
            }
            position += until - from;
            await onChunk(channels, until - from);
        } finally {
            sample.close();
        }
    }
    return position;
}

const seconds = (frames, sampleRate) => `${(frames / sampleRate).toFixed(1)} s`;

function describeFailure(name, error) {
    if (error instanceof UnreadableFile)
        return new Error(`${name} ${error.message}`);
    return new Error(`${name} is damaged: its audio could not be decoded to the end (${error.message})`);
}

/** What a download carries over: the tags { title, artist, album, date,
    comment, track } as text, and the chapters [{ startMs, title }]. */
async function readMetadata(file, input) {
    const tags = await input.getMetadataTags().catch(() => ({}));
    const date = tags.date instanceof Date && !Number.isNaN(tags.date.getTime()) ? tags.date.toISOString().slice(0, 10) : '';
    // FFmpeg writes an MP3's comment as a user-defined text frame named "comment".
    const userText = tags.raw?.TXXX ?? tags.raw?.TXX ?? {};
    const comment = tags.comment ?? Object.entries(userText).find(([key]) => key.toLowerCase() === 'comment')?.[1]
                    ?? tags.description ?? '';
    return {
        tags: { title: tags.title ?? '', artist: tags.artist ?? '', album: tags.album ?? '', date,
                comment: typeof comment === 'string' ? comment : '', track: tags.trackNumber ? String(tags.trackNumber) : '' },
        chapters: tags.raw?.CHAP ? readId3Chapters(tags.raw, await id3MajorVersion(file))
                  : tags.raw?.chpl ? readMp4Chapters(tags.raw.chpl) : readVorbisChapters(tags.raw),
    };
}

/** The version of the ID3v2 tag at the start of the file (3 or 4): frames
    inside a chapter frame give their sizes differently. */
async function id3MajorVersion(file) {
    const head = new Uint8Array(await file.slice(0, 4).arrayBuffer());
    return String.fromCharCode(...head.subarray(0, 3)) === 'ID3' ? head[3] : 4;
}

/** Reads the whole file through once, decoding as it goes and keeping nothing,
    to know its exact length and that it decodes to the end:
    { sampleRate, numChannels, frames, endFrame, codec }, or null when the file
    is not a container mediabunny reads. Throws one line for a file refused. */
export async function measureCompressed(file, onProgress = () => {}) {
    const opened = await openTrack(file);
    if (!opened)
        return null;
    const { input, track } = opened;
    try {
        const numChannels = track.numberOfChannels;
        if (numChannels > 2)
            throw new Error(`${file.name} has ${numChannels} channels; Orvanta takes mono or stereo`);
        if (!(await track.canDecode()))
            throw new Error(`${file.name} is ${track.codec ? `${track.codec.toUpperCase()} audio` : 'audio'}, which this browser cannot decode`);
        // What the container records of its length (an MP3's or a FLAC's header
        // holds it), or else where its last packet ends.
        const recorded = Math.max(await track.getDurationFromMetadata().catch(() => null) ?? 0,
                                  await track.computeDuration().catch(() => 0));
        const expected = recorded * track.sampleRate;
        let decoded = 0, seen = 0;
        try {
            decoded = await decodeInOrder(opened, null, (channels, count) => {
                if (channels.length !== numChannels)
                    throw new UnreadableFile('changes its channel count part-way');
                if (expected > 0)
                    onProgress(Math.min(1, (seen += count) / expected));
            });
        } catch (error) {
            throw describeFailure(file.name, error);
        }
        // Decoders stop quietly at damage they cannot get past: the length the
        // container records tells a file that stops early.
        if (expected > 0 && decoded < expected - Math.max(4800, track.sampleRate / 10))
            throw new Error(`${file.name} is damaged: its audio stops at ${seconds(decoded, track.sampleRate)} of the `
                            + `${seconds(expected, track.sampleRate)} it records`);
        const endFrame = Math.min(decoded, await recordedEndFrame(file, input, track, decoded));
        if (endFrame <= 0)
            throw new Error(`${file.name} holds no audio`);
        return { sampleRate: track.sampleRate, numChannels, frames: endFrame, endFrame, codec: track.codec,
                 ...await readMetadata(file, input) };
    } finally {
        input.dispose?.();
    }
}

// More than any encoder's padding after the last frame put in (an MP3's tag
// holds at most 4095, an Opus packet 2880 at 48 kHz).
const HELD_BACK = 8192;

/** Decodes a whole file once, priming and padding cut, handing its frames to
    onChunk(channels, count) in order: what is decoded is held back by a few
    thousand frames until the end, where the file says it stops, is known.
    { sampleRate, numChannels, frames }; throws when it does not decode. */
export async function decodeWhole(file, onChunk) {
    const opened = await openTrack(file);
    if (!opened)
        throw new Error(`${file.name} is not a file this page reads`);
    const { input, track } = opened;
    const held = []; // { channels, frames }
    let heldFrames = 0, given = 0;
    const give = (upTo) => {
        while (held.length > 0 && given + held[0].frames <= upTo) {
            const { channels, frames } = held.shift();
            heldFrames -= frames;
            onChunk(channels, frames);
            given += frames;
        }
        if (held.length > 0 && given < upTo) {
            const head = held[0], count = upTo - given;
            onChunk(head.channels.map((c) => c.subarray(0, count)), count);
            head.channels = head.channels.map((c) => c.subarray(count));
            head.frames -= count;
            heldFrames -= count;
            given += count;
        }
    };
    try {
        const decoded = await decodeInOrder(opened, null, (channels, count) => {
            held.push({ channels, frames: count });
            heldFrames += count;
            if (heldFrames > HELD_BACK)
                give(given + heldFrames - HELD_BACK);
        });
        const endFrame = Math.min(decoded, await recordedEndFrame(file, input, track, decoded));
        give(endFrame);
        return { sampleRate: track.sampleRate, numChannels: track.numberOfChannels, frames: endFrame };
    } catch (error) {
        throw describeFailure(file.name, error);
    } finally {
        input.dispose?.();
    }
}

/** The measured file's samples a stretch at a time, in order, as the chain
    reads them: read(start, count) with each start where the last one ended. */
export class CompressedFileSource {
    constructor(file, layout) {
        this.file = file;
        this.layout = layout;
        this.numChannels = layout.numChannels;
        this.length = layout.frames;
        this.sampleRate = layout.sampleRate;
        this.pending = [];     // decoded stretches not yet read: { channels, offset, frames }
        this.buffered = 0;     // frames in `pending`
        this.wanted = 0;       // frames the reader waits for
        this.ended = false;
        this.failure = null;
        this.wake = null;
        this.resume = null;
        this.position = 0;
        this.out = [];
        this.started = false;
    }

    start() {
        this.started = true;
        openTrack(this.file).then(async (opened) => {
            if (!opened)
                throw new UnreadableFile('could no longer be read');
            try {
                const frames = await decodeInOrder(opened, this.layout.endFrame, async (channels, count) => {
                    this.pending.push({ channels, offset: 0, frames: count });
                    this.buffered += count;
                    this.notify();
                    // A little decoded ahead, no more.
                    while (this.buffered >= this.wanted + 2 * count && this.buffered > 65536)
                        await new Promise((resolve) => { this.resume = resolve; });
                });
                if (frames !== this.length)
                    throw new UnreadableFile(`decoded to ${frames} frames of the ${this.length} it held when opened`);
            } finally {
                opened.input.dispose?.();
            }
        }).catch((error) => {
            this.failure = describeFailure(this.file.name, error);
        }).finally(() => {
            this.ended = true;
            this.notify();
        });
    }

    notify() {
        this.wake?.();
        this.wake = null;
    }

    /** count frames from `start`: one Float32Array per channel, valid until the next read. */
    async read(start, count) {
        if (start !== this.position)
            throw new Error('a compressed file is read in order');
        if (!this.started)
            this.start();
        this.wanted = count;
        this.resume?.();
        this.resume = null;
        while (this.buffered < count && !this.ended && this.failure === null)
            await new Promise((resolve) => { this.wake = resolve; });
        if (this.failure !== null)
            throw this.failure;
        if (this.buffered < count)
            throw new Error(`${this.file.name} is damaged: it ends before the ${this.length} frames it held when opened`);

        if (this.out.length === 0 || this.out[0].length < count)
            this.out = Array.from({ length: this.numChannels }, () => new Float32Array(count));
        const out = this.out.map((c) => c.subarray(0, count));
        for (let done = 0; done < count;) {
            const head = this.pending[0];
            const take = Math.min(count - done, head.frames - head.offset);
            for (let c = 0; c < this.numChannels; ++c)
                out[c].set(head.channels[c].subarray(head.offset, head.offset + take), done);
            head.offset += take;
            done += take;
            if (head.offset === head.frames)
                this.pending.shift();
        }
        this.buffered -= count;
        this.position += count;
        this.resume?.();
        this.resume = null;
        return out;
    }
}

// The spool a loudness target keeps of the chain's output: the audio's channels
// and the limiter's readings, a chunk at a time, read back as often as the
// target needs. Short files in memory; long ones in the browser's private file
// storage (OPFS) through a synchronous access handle, so that an episode of
// hours costs disk, not memory. Worker only.

/** Spools up to this size stay in memory: about 23 minutes of stereo at 48 kHz. */
export const MEMORY_SPOOL_BYTES = 512 * 1024 * 1024;

const SPOOL_PREFIX = 'orvanta-spool-';

/** Walks frames [firstFrame, firstFrame + numFrames) of a spool whose chunks
    are chunkFrames long (the last one shorter): readPart(chunk, from, count,
    done) for each stretch inside one chunk. False past the spool's end or where
    a part could not be read. */
function readByChunks(spool, firstFrame, numFrames, readPart) {
    if (firstFrame < 0 || numFrames < 0 || firstFrame + numFrames > spool.length)
        return false;
    for (let done = 0; done < numFrames;) {
        const at = firstFrame + done;
        const chunk = Math.floor(at / spool.chunkFrames);
        const from = at - chunk * spool.chunkFrames;
        const count = Math.min(numFrames - done, spool.chunkFrames - from);
        if (!readPart(chunk, from, count, done))
            return false;
        done += count;
    }
    return true;
}

/** Chunks of `slots` channels of chunkFrames each (the last one shorter), in memory. */
export class MemorySpool {
    constructor(slots, chunkFrames) {
        this.slots = slots;
        this.chunkFrames = chunkFrames;
        this.chunks = [];
        this.length = 0;
    }

    append(buffers, count) {
        this.chunks.push(buffers.slice(0, this.slots).map((b) => b.slice(0, count)));
        this.length += count;
    }

    /** numFrames of slot `slot` from firstFrame into destination; false past the end. */
    read(slot, firstFrame, numFrames, destination) {
        return readByChunks(this, firstFrame, numFrames, (chunk, from, count, done) => {
            destination.set(this.chunks[chunk][slot].subarray(from, from + count), done);
            return true;
        });
    }

    close() {
        this.chunks = [];
    }
}

/** The same in one OPFS file: chunk k at k × slots × chunkFrames floats, each
    slot a whole chunkFrames long, so any frame's place is known. */
export class FileSpool {
    static async open(slots, chunkFrames, frames) {
        const root = await navigator.storage.getDirectory();
        await removeStaleSpools(root);
        const name = `${SPOOL_PREFIX}${Date.now()}-${Math.random().toString(36).slice(2)}.bin`;
        const handle = await root.getFileHandle(name, { create: true });
        const access = await handle.createSyncAccessHandle();
        // Its whole size at once: one request for room, not one per chunk, and
        // a disk too full says so before anything is spooled.
        try {
            access.truncate(Math.ceil(frames / chunkFrames) * slots * chunkFrames * 4);
        } catch (error) {
            access.close();
            await root.removeEntry(name).catch(() => {});
            throw error;
        }
        return new FileSpool(root, name, access, slots, chunkFrames);
    }

    constructor(root, name, access, slots, chunkFrames) {
        this.root = root;
        this.name = name;
        this.access = access;
        this.slots = slots;
        this.chunkFrames = chunkFrames;
        this.chunkBytes = slots * chunkFrames * 4;
        this.length = 0;
    }

    append(buffers, count) {
        const base = (this.length / this.chunkFrames) * this.chunkBytes;
        for (let slot = 0; slot < this.slots; ++slot) {
            const samples = buffers[slot].subarray(0, count);
            if (this.access.write(samples, { at: base + slot * this.chunkFrames * 4 }) !== samples.byteLength)
                throw new Error('the browser\'s file storage is full');
        }
        this.length += count;
    }

    read(slot, firstFrame, numFrames, destination) {
        return readByChunks(this, firstFrame, numFrames, (chunk, from, count, done) => {
            const part = destination.subarray(done, done + count);
            const offset = chunk * this.chunkBytes + (slot * this.chunkFrames + from) * 4;
            return this.access.read(part, { at: offset }) === part.byteLength;
        });
    }

    /** Closes and removes the file. */
    async close() {
        this.access.close();
        await this.root.removeEntry(this.name).catch(() => {});
    }
}

/** Spools a Worker ended before it could remove them; one still open elsewhere
    cannot be removed and is left alone. */
async function removeStaleSpools(root) {
    for await (const name of root.keys()) {
        if (name.startsWith(SPOOL_PREFIX))
            await root.removeEntry(name).catch(() => {});
    }
}

/** A spool for `slots` channels of `frames` frames: in OPFS when it is large
    (or `onDisk`) and the browser has it, in memory otherwise. */
export async function openSpool(slots, chunkFrames, frames, onDisk = false) {
    if ((onDisk || slots * frames * 4 > MEMORY_SPOOL_BYTES) && globalThis.navigator?.storage?.getDirectory) {
        try {
            return await FileSpool.open(slots, chunkFrames, frames);
        } catch {
            // No private file storage here (a private window, an old browser, a
            // full disk): memory it is.
        }
    }
    return new MemorySpool(slots, chunkFrames);
}

// Where the Worker writes the file being downloaded: a file in the browser's
// private file storage (OPFS) when it has one, handed to the page as a File
// that lives on disk, so that an episode of hours is never held in memory
// whole; otherwise the parts of a Blob. Worker only.

const DOWNLOAD_PREFIX = 'orvanta-download-';

// A download the page still saves reads its file: older ones are removed.
const KEEP_MS = 10 * 60 * 1000;

export class DownloadFile {
    /** A file that will hold `size` bytes. */
    static async create(size) {
        if (globalThis.navigator?.storage?.getDirectory) {
            let root = null, handle = null, access = null;
            try {
                root = await navigator.storage.getDirectory();
                await removeOldDownloads(root);
                const name = `${DOWNLOAD_PREFIX}${Date.now()}-${Math.random().toString(36).slice(2)}.wav`;
                handle = await root.getFileHandle(name, { create: true });
                access = await handle.createSyncAccessHandle();
                // Its whole size at once: one request for room, not one per block.
                access.truncate(size);
                return new DownloadFile(handle, access);
            } catch {
                access?.close();
                if (handle)
                    await root.removeEntry(handle.name).catch(() => {});
                // No private file storage here: the file is built in memory.
            }
        }
        return new DownloadFile(null, null);
    }

    constructor(handle, access) {
        this.handle = handle;
        this.access = access;
        this.parts = [];
        this.size = 0;
    }

    write(bytes) {
        if (this.access) {
            if (this.access.write(bytes, { at: this.size }) !== bytes.byteLength)
                throw new Error('the browser\'s file storage is full');
        } else {
            this.parts.push(bytes);
        }
        this.size += bytes.byteLength;
    }

    /** The whole file, as a File on disk or a Blob. */
    async finish() {
        if (!this.access)
            return new Blob(this.parts, { type: 'audio/wav' });
        this.access.truncate(this.size);
        this.access.flush();
        this.access.close();
        this.access = null;
        return this.handle.getFile();
    }

    /** Gives up: the unfinished file is removed. */
    async discard() {
        if (this.access) {
            this.access.close();
            this.access = null;
            const root = await navigator.storage.getDirectory();
            await root.removeEntry(this.handle.name).catch(() => {});
        }
        this.parts = [];
    }
}

async function removeOldDownloads(root) {
    for await (const [name, handle] of root.entries()) {
        if (!name.startsWith(DOWNLOAD_PREFIX) || handle.kind !== 'file')
            continue;
        try {
            const file = await handle.getFile();
            if (Date.now() - file.lastModified > KEEP_MS)
                await root.removeEntry(name);
        } catch {
            // Still being written by another Worker.
        }
    }
}

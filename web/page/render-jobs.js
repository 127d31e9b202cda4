// Renders in Workers, one Worker per kind of job: a newer job of the same kind
// ends the older one (turning the knob while the picture renders), while a
// download carries on whatever the picture does.

export class RenderJobs {
    constructor(workerUrl) {
        this.workerUrl = workerUrl;
        this.running = new Map(); // kind -> { worker, reject }
        this.nextId = 1;
    }

    /** Resolves with the worker's 'done' message; rejects with an AbortError
        when a newer job of the same kind replaces it. onProgress(fraction,
        phase) as it goes; onBefore(message) once the recording's own figures
        are known. */
    run(kind, job, onProgress, onBefore = () => {}) {
        this.cancel(kind);
        const worker = new Worker(this.workerUrl, { type: 'module' });
        const id = this.nextId++;

        return new Promise((resolve, reject) => {
            this.running.set(kind, { worker, reject });
            const finish = () => {
                worker.terminate();
                if (this.running.get(kind)?.worker === worker)
                    this.running.delete(kind);
            };
            worker.onmessage = (event) => {
                const message = event.data;
                if (message.id !== id)
                    return;
                if (message.type === 'progress')
                    onProgress(message.fraction, message.phase);
                else if (message.type === 'before')
                    onBefore(message);
                else if (message.type === 'done') {
                    finish();
                    resolve(message);
                } else if (message.type === 'error') {
                    finish();
                    reject(message.cancelled ? new DOMException('cancelled', 'AbortError') : new Error(message.message));
                }
            };
            worker.onerror = (event) => {
                finish();
                reject(new Error(event.message || 'the render worker failed to start'));
            };
            worker.postMessage({ id, kind, ...job }, job.source.channels?.map((c) => c.buffer) ?? []);
        });
    }

    /** Asks the job of this kind to stop and clear up after itself; it then
        rejects with an AbortError. */
    stop(kind) {
        this.running.get(kind)?.worker.postMessage({ type: 'cancel' });
    }

    cancel(kind) {
        const running = this.running.get(kind);
        if (!running)
            return;
        running.worker.terminate();
        this.running.delete(kind);
        running.reject(new DOMException('replaced by a newer render', 'AbortError'));
    }
}

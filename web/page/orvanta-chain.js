// One instance of the voice chain in the WebAssembly core, with its block
// buffers as Float32Array views on the core's memory. Runs unchanged on the main
// thread, in the AudioWorklet, in a Worker and under Node.

/** The Mode knob's named positions, in order. */
export const MODE_NAMES = Object.freeze(['bypass', 'Gentle', 'Medium', 'Powerful']);

/** A new instance starts where the plug-in does: Medium. */
export const DEFAULT_MODE = 2;

/** Imports for the core: it is built to need none, so anything it does ask for
    gets a function that fails loudly instead of a silent wrong answer. */
export function coreImports(module) {
    const imports = {};
    for (const { module: from, name, kind } of WebAssembly.Module.imports(module)) {
        if (kind !== 'function')
            throw new Error(`the Orvanta core wants ${from}.${name} (${kind}), which this page cannot give`);
        imports[from] ??= {};
        imports[from][name] = () => {
            throw new Error(`the Orvanta core called ${from}.${name}, which this page does not provide`);
        };
    }
    return imports;
}

/** Instantiates a compiled core synchronously (allowed off the main thread and
    for small modules everywhere) and returns its exports. */
export function instantiateCore(module) {
    const exports = new WebAssembly.Instance(module, coreImports(module)).exports;
    // A standalone reactor module runs its static constructors here.
    exports._initialize?.();
    return exports;
}

export class ChainInstance {
    /** sampleRate: the audio's own rate; maxFrames: the longest block. Throws
        when the core refuses (a rate it cannot run at, or no room left). */
    constructor(core, sampleRate, maxFrames) {
        this.core = core;
        this.maxFrames = maxFrames;
        this.handle = core.orvanta_create(sampleRate, maxFrames);
        if (this.handle < 0)
            throw new Error(`the Orvanta core cannot run at ${sampleRate} Hz`);
        this.inputs = [null, null];
        this.outputs = [null, null];
        this.viewedBuffer = null;
        this.refreshViews();
    }

    /** The views die when the memory grows (its buffer is replaced); the core is
        built with fixed memory, so in practice this makes them once. */
    refreshViews() {
        const buffer = this.core.memory.buffer;
        if (buffer === this.viewedBuffer)
            return;
        for (let channel = 0; channel < 2; ++channel) {
            this.inputs[channel] = new Float32Array(buffer, this.core.orvanta_input(this.handle, channel), this.maxFrames);
            this.outputs[channel] = new Float32Array(buffer, this.core.orvanta_output(this.handle, channel), this.maxFrames);
        }
        this.viewedBuffer = buffer;
    }

    setMode(modeIndex) {
        if (this.core.orvanta_set_mode(this.handle, modeIndex) !== 0)
            throw new Error(`the Orvanta core refused mode ${modeIndex}`);
    }

    /** Runs the chain over the first numFrames of the input views into the
        output views. Returns false when the core refuses the block. */
    process(numChannels, numFrames) {
        return this.core.orvanta_process(this.handle, numChannels, numFrames) === 0;
    }

    reset() {
        this.core.orvanta_reset(this.handle);
    }

    destroy() {
        if (this.handle >= 0)
            this.core.orvanta_destroy(this.handle);
        this.handle = -1;
    }
}

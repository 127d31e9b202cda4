// The chain on the audio thread: one AudioWorkletProcessor around one chain
// instance in the WebAssembly core. Nothing here allocates per quantum: the
// block buffers are views on the core's memory made once.

import { ChainInstance, instantiateCore, DEFAULT_MODE } from './orvanta-chain.js';

/** Longest quantum the processor takes; the Web Audio API renders 128. */
const MAX_QUANTUM = 128;

/** Mode changes remembered for the tests, with the frame they applied from. */
const MODE_LOG_LENGTH = 64;

class OrvantaProcessor extends AudioWorkletProcessor {
    constructor(options) {
        super();
        const { module, mode = DEFAULT_MODE, captureFrames = 0 } = options.processorOptions;
        this.chain = new ChainInstance(instantiateCore(module), sampleRate, MAX_QUANTUM);
        this.mode = mode;
        this.chain.setMode(mode);

        this.processCalls = 0;
        this.fedFrames = 0;          // file frames through the chain since the last start
        this.playing = false;
        this.refused = 0;
        this.modeLog = new Float64Array(2 * MODE_LOG_LENGTH);
        this.modeLogLength = 0;

        // The tests ask for the output of the first captureFrames frames of a
        // playback; the page itself never does.
        this.capture = [new Float32Array(captureFrames), new Float32Array(captureFrames)];

        this.port.onmessage = (event) => this.onMessage(event.data);
    }

    onMessage(message) {
        switch (message.type) {
            case 'mode':
                // Messages arrive between quanta: the next quantum has the new mode.
                this.chain.setMode(message.index);
                this.mode = message.index;
                if (this.modeLogLength < MODE_LOG_LENGTH) {
                    this.modeLog[2 * this.modeLogLength] = this.fedFrames;
                    this.modeLog[2 * this.modeLogLength + 1] = message.index;
                    ++this.modeLogLength;
                }
                break;
            case 'stats':
                this.port.postMessage({
                    type: 'stats',
                    processCalls: this.processCalls,
                    currentFrame,
                    fedFrames: this.fedFrames,
                    refused: this.refused,
                    modeChanges: Array.from({ length: this.modeLogLength },
                                            (_, i) => ({ frame: this.modeLog[2 * i], mode: this.modeLog[2 * i + 1] })),
                });
                break;
            case 'capture': {
                const frames = Math.min(this.fedFrames, this.capture[0].length);
                this.port.postMessage({ type: 'capture', channels: this.capture.map((c) => c.slice(0, frames)) });
                break;
            }
        }
    }

    process(inputs, outputs) {
        ++this.processCalls;

        const input = inputs[0];
        const output = outputs[0];

        // No source playing: silence, and the next one starts on a fresh chain,
        // as a new render would.
        if (input.length === 0) {
            if (this.playing) {
                this.playing = false;
                this.chain.reset();
            }
            return true;
        }

        if (!this.playing) {
            this.playing = true;
            this.fedFrames = 0;
            this.modeLogLength = 0;
        }

        const chain = this.chain;
        chain.refreshViews();
        const channels = input.length > 1 ? 2 : 1;
        const frames = input[0].length;

        if (frames > MAX_QUANTUM) {
            ++this.refused;
            return true;
        }

        chain.inputs[0].set(input[0]);
        if (channels === 2)
            chain.inputs[1].set(input[1]);

        if (!chain.process(channels, frames)) {
            ++this.refused;
            return true;
        }

        // A mono file is processed as mono and heard on both speakers. Quanta are
        // always full today; a shorter one would cost two small views.
        const left = frames === MAX_QUANTUM ? chain.outputs[0] : chain.outputs[0].subarray(0, frames);
        const right = frames === MAX_QUANTUM ? chain.outputs[channels - 1] : chain.outputs[channels - 1].subarray(0, frames);
        output[0].set(left);
        if (output.length > 1)
            output[1].set(right);

        const captured = this.fedFrames;
        if (captured < this.capture[0].length) {
            const n = Math.min(frames, this.capture[0].length - captured);
            this.capture[0].set(chain.outputs[0].subarray(0, n), captured);
            this.capture[1].set(chain.outputs[channels - 1].subarray(0, n), captured);
        }
        this.fedFrames += frames;
        return true;
    }
}

registerProcessor('orvanta-processor', OrvantaProcessor);

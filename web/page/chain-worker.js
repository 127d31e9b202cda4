// The first half of a render, in a Worker of its own beside the render
// Worker: reads the recording a chunk at a time, measures it (the "before"
// meter and waveform, when asked), runs it through the chain and hands each
// chunk of the chain's output over. The render Worker meanwhile spools or
// writes the chunk before, so the two halves run at once on two cores. A few
// chunks at most are under way: the render Worker gives each chunk's arrays
// back once done with them, and they are filled again.

import { ChainInstance, instantiateCore } from './orvanta-chain.js';
import { MemorySource, WavFileSource } from './audio-source.js';
import { CompressedFileSource } from './compressed-source.js';
import { instantiateMeter, LoudnessMeter } from './loudness-meter.js';
import { WaveformPeaks } from './waveform.js';

/** Frames per call into the chain: the calls cost nothing next to the chain
    at this size, and the result never depends on it. */
const RENDER_BLOCK = 8192;

/** Chunks handed over and not yet given back, at most. */
const CHUNKS_UNDER_WAY = 6;

function openSource(source) {
    if (source.compressed)
        return new CompressedFileSource(source.file, source.compressed);
    return source.file ? new WavFileSource(source.file, source.layout) : new MemorySource(source.channels, source.sampleRate);
}

/** Runs the chain over a chunk in blocks, into `outputs`. */
function processChunk(chain, input, outputs, count) {
    const numChannels = input.length;
    for (let done = 0; done < count; done += RENDER_BLOCK) {
        const frames = Math.min(RENDER_BLOCK, count - done);
        chain.refreshViews();
        for (let c = 0; c < numChannels; ++c)
            chain.inputs[c].set(input[c].subarray(done, done + frames));
        if (!chain.process(numChannels, frames))
            throw new Error('the Orvanta core refused a block');
        for (let c = 0; c < numChannels; ++c)
            outputs[c].set(chain.outputs[c].subarray(0, frames), done);
    }
}

const returned = [];   // arrays given back, to be filled again
let underWay = 0;      // chunks handed over and not given back
let waiting = null;    // resolves when a chunk comes back

async function run({ core, meterModule, source: description, mode, chunkFrames, measureBefore, peakColumns }) {
    const source = openSource(description);
    const { numChannels, length, sampleRate } = source;
    const chain = new ChainInstance(instantiateCore(core), sampleRate, RENDER_BLOCK);
    const meter = measureBefore ? LoudnessMeter.open(instantiateMeter(meterModule), sampleRate, numChannels) : null;
    const peaks = measureBefore ? new WaveformPeaks(peakColumns, length) : null;
    const spent = { read: 0, meters: 0, chain: 0, waiting: 0 };
    let clock = performance.now();
    const lap = (name) => {
        const now = performance.now();
        spent[name] += now - clock;
        clock = now;
    };

    try {
        chain.setMode(mode);
        for (let start = 0; start < length; start += chunkFrames) {
            const count = Math.min(chunkFrames, length - start);
            const input = await source.read(start, count);
            lap('read');
            meter?.add(input, count);
            peaks?.add(input, count);
            lap('meters');
            while (underWay >= CHUNKS_UNDER_WAY)
                await new Promise((resolve) => { waiting = resolve; });
            lap('waiting');
            const outputs = returned.length > 0 ? returned.pop() : [];
            while (outputs.length < numChannels)
                outputs.push(new Float32Array(chunkFrames));
            processChunk(chain, input, outputs, count);
            lap('chain');
            ++underWay;
            self.postMessage({ type: 'chunk', start, count, channels: outputs }, outputs.map((c) => c.buffer));
        }
        self.postMessage({ type: 'end', spent, before: measureBefore ? { peaks: peaks.peaks, meter: meter?.finish() ?? null } : null });
    } finally {
        chain.destroy();
    }
}

self.onmessage = (event) => {
    const message = event.data;
    if (message.type === 'start') {
        run(message).catch((error) => self.postMessage({ type: 'error', message: error.message }));
    } else if (message.type === 'give-back') {
        returned.push(message.channels);
        --underWay;
        waiting?.();
        waiting = null;
    }
};

// The whole file through a fresh chain, block by block, as orvanta-render does
// it: mono stays mono, stereo stays stereo.

import { ChainInstance } from './orvanta-chain.js';

/** Frames per block: large enough that the calls cost nothing next to the
    chain, small enough for a smooth progress bar. The result never depends on it. */
export const RENDER_BLOCK = 8192;

/** channels: one or two Float32Arrays of equal length. Returns new arrays with
    the processed audio; onProgress(fraction) is called every few blocks. */
export function renderOffline(core, sampleRate, channels, modeIndex, onProgress = () => {}) {
    const numChannels = channels.length;
    if (numChannels < 1 || numChannels > 2)
        throw new Error(`Orvanta takes mono or stereo audio, not ${numChannels} channels`);

    const length = channels[0].length;
    const outputs = channels.map(() => new Float32Array(length));
    const chain = new ChainInstance(core, sampleRate, RENDER_BLOCK);

    try {
        chain.setMode(modeIndex);
        const progressEvery = Math.max(1, Math.floor(length / RENDER_BLOCK / 100));

        for (let start = 0, block = 0; start < length; start += RENDER_BLOCK, ++block) {
            const frames = Math.min(RENDER_BLOCK, length - start);
            chain.refreshViews();
            for (let c = 0; c < numChannels; ++c)
                chain.inputs[c].set(channels[c].subarray(start, start + frames));
            if (!chain.process(numChannels, frames))
                throw new Error('the Orvanta core refused a block');
            for (let c = 0; c < numChannels; ++c)
                outputs[c].set(chain.outputs[c].subarray(0, frames), start);
            if (block % progressEvery === 0)
                onProgress((start + frames) / length);
        }
    } finally {
        chain.destroy();
    }

    onProgress(1);
    return outputs;
}

// Offline renders off the main thread: the whole file through a fresh chain,
// then, for a download, into a WAV file. Posts progress as it goes.

import { instantiateCore } from './orvanta-chain.js';
import { renderOffline } from './offline-render.js';
import { encodeWav } from './wav-file.js';
import { waveformPeaks } from './waveform.js';

self.onmessage = (event) => {
    const { id, module, sampleRate, channels, mode, wavFormat, peakColumns } = event.data;
    try {
        const core = instantiateCore(module);
        // The chain's share of the bar; writing the WAV is the rest.
        const chainShare = wavFormat ? 0.8 : 1;
        const progress = (fraction) => self.postMessage({ id, type: 'progress', fraction });

        const started = performance.now();
        const output = renderOffline(core, sampleRate, channels, mode, (f) => progress(f * chainShare));
        const renderMs = performance.now() - started;

        const peaks = waveformPeaks(output, peakColumns);
        let wav = null;
        const encodeStarted = performance.now();
        if (wavFormat)
            wav = encodeWav(sampleRate, output, wavFormat, (f) => progress(chainShare + f * (1 - chainShare)));
        const encodeMs = performance.now() - encodeStarted;

        self.postMessage({ id, type: 'done', peaks, wav, renderMs, encodeMs, frames: output[0].length },
                         wav ? [wav, peaks.buffer] : [peaks.buffer]);
    } catch (error) {
        self.postMessage({ id, type: 'error', message: error.message });
    }
};

// The engine's loudness meter (orvanta-meter.wasm) in the Worker: integrated
// loudness, loudness range, true and sample peak, the loudest momentary and
// short-term readings, and the short-term curve every 100 ms, measured as the
// renderer's engine measures them.

/** A fresh instance of the meter module; it needs nothing from the page. */
export function instantiateMeter(module) {
    const imports = {
        wasi_snapshot_preview1: {
            proc_exit(code) {
                throw new Error(`the loudness meter stopped (${code})`);
            },
        },
    };
    const exports = new WebAssembly.Instance(module, imports).exports;
    exports._initialize?.();
    return exports;
}

// JSON has no infinity: -inf (silence) travels as the text, n/a as null.
const figure = (value) => (Number.isNaN(value) ? null : Number.isFinite(value) ? value : String(value));

export class LoudnessMeter {
    /** Null when the engine cannot measure such audio (under 8 kHz). */
    static open(meter, sampleRate, numChannels) {
        const handle = meter.orvanta_meter_create(sampleRate, numChannels);
        return handle < 0 ? null : new LoudnessMeter(meter, handle, numChannels);
    }

    constructor(meter, handle, numChannels) {
        this.m = meter;
        this.handle = handle;
        this.numChannels = numChannels;
        this.chunkFrames = meter.orvanta_meter_chunk_frames();
    }

    /** count frames of the channels, measured. */
    add(channels, count) {
        const m = this.m;
        for (let done = 0; done < count;) {
            const n = Math.min(this.chunkFrames, count - done);
            for (let c = 0; c < this.numChannels; ++c)
                new Float32Array(m.memory.buffer, m.orvanta_meter_buffer(this.handle, c), n).set(channels[c].subarray(done, done + n));
            if (m.orvanta_meter_add(this.handle, n) !== 0)
                throw new Error('the loudness meter refused a block');
            done += n;
        }
    }

    /** The figures and the curve of everything added, then the meter is freed. */
    finish() {
        const m = this.m, h = this.handle;
        m.orvanta_meter_measure(h);
        const result = {
            integratedLufs: figure(m.orvanta_meter_integrated_lufs(h)),
            loudnessRangeLu: figure(m.orvanta_meter_loudness_range_lu(h)),
            truePeakDbtp: figure(m.orvanta_meter_true_peak_dbtp(h)),
            samplePeakDbfs: figure(m.orvanta_meter_sample_peak_dbfs(h)),
            maxMomentaryLufs: figure(m.orvanta_meter_max_momentary_lufs(h)),
            maxShortTermLufs: figure(m.orvanta_meter_max_short_term_lufs(h)),
            secondsPerPoint: m.orvanta_meter_seconds_per_point(h),
            curve: new Float32Array(m.memory.buffer, m.orvanta_meter_curve(h), m.orvanta_meter_curve_points(h)).slice(),
        };
        m.orvanta_meter_destroy(h);
        this.handle = -1;
        return result;
    }
}

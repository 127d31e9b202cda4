// Waveform pictures: the lowest and highest sample of every column, drawn as
// one vertical line per column, the channels over each other.

/** Min and max of each of `columns` stretches of audio of a known length, all
    channels together, gathered as the audio streams past a block at a time
    (nothing of it is kept): `peaks` holds 2 x columns values (min, max, min,
    max...), a min never above 0 and a max never below it. */
export class WaveformPeaks {
    constructor(columns, length) {
        this.columns = columns;
        this.length = Math.max(1, length);
        this.peaks = new Float32Array(2 * columns);
        this.position = 0;
    }

    /** Where column k starts: the audio divided evenly, rounded down. */
    columnStart(k) {
        return Math.floor((k * this.length) / this.columns);
    }

    add(channels, count) {
        const end = this.position + count;
        const peaks = this.peaks;
        let k = Math.min(this.columns - 1, Math.floor((this.position * this.columns) / this.length));
        while (k > 0 && this.columnStart(k) > this.position)
            --k;
        for (let i = this.position; i < end;) {
            while (k + 1 < this.columns && this.columnStart(k + 1) <= i)
                ++k;
            const stop = k + 1 < this.columns ? Math.min(end, Math.max(i + 1, this.columnStart(k + 1))) : end;
            let low = peaks[2 * k], high = peaks[2 * k + 1];
            for (const channel of channels) {
                for (let j = i - this.position, last = stop - this.position; j < last; ++j) {
                    const v = channel[j];
                    if (v < low) low = v;
                    if (v > high) high = v;
                }
            }
            peaks[2 * k] = low;
            peaks[2 * k + 1] = high;
            i = stop;
        }
        this.position = end;
    }
}

/** Draws peaks into a canvas sized by CSS, at the screen's pixel density.
    progress (0 to 1) shades the part already played. */
export function drawWaveform(canvas, peaks, { colour, playedColour, progress = 0 } = {}) {
    const ratio = globalThis.devicePixelRatio || 1;
    const width = Math.max(1, Math.round(canvas.clientWidth * ratio));
    const height = Math.max(1, Math.round(canvas.clientHeight * ratio));
    if (canvas.width !== width || canvas.height !== height) {
        canvas.width = width;
        canvas.height = height;
    }

    const g = canvas.getContext('2d');
    g.clearRect(0, 0, width, height);
    const middle = height / 2;

    // The zero line, then the audio.
    g.fillStyle = 'rgba(0, 0, 0, 0.55)';
    g.fillRect(0, Math.floor(middle), width, Math.max(1, Math.round(ratio)));

    if (!peaks)
        return;

    const columns = peaks.length / 2;
    for (let x = 0; x < width; ++x) {
        const column = Math.min(columns - 1, Math.floor((x * columns) / width));
        // Full scale reaches 45 % of the height each way.
        const top = middle - Math.min(1, peaks[2 * column + 1]) * middle * 0.9;
        const bottom = middle - Math.max(-1, peaks[2 * column]) * middle * 0.9;
        g.fillStyle = x / width < progress ? playedColour : colour;
        g.fillRect(x, top, 1, Math.max(1, bottom - top));
    }
}

// The short-term loudness over time, as the renderer's plot draws it: the
// recording's curve in grey, the output's in blue over a faint fill, the target
// as an amber line over both, 6 LU steps down 48 LU from the loudest, breaks
// where the programme falls below the -70 LUFS gate.

const THEME = {
    panel: '#262626', grid: '#363636', text: '#a0a0a0', dimText: '#707070',
    before: '#9a9a9a', after: '#5fb0de', afterFill: 'rgba(95, 176, 222, 0.14)', target: '#e8a33d',
};
const GATE_LUFS = -70;
const DEPTH_LU = 48;
const STEP_LU = 6;
const LEFT = 44, RIGHT = 10, TOP = 22, BOTTOM = 20;

/** The scale's top: a whole 6 LU step at least 3 LU above the loudest point,
    the target and the output's integrated loudness. */
export function scaleTop(curves, targetLufs, integratedLufs) {
    let loudest = -Infinity;
    for (const curve of curves)
        for (const v of curve ?? [])
            if (v > loudest) loudest = v;
    for (const v of [targetLufs, integratedLufs])
        if (Number.isFinite(v) && v > loudest) loudest = v;
    if (!Number.isFinite(loudest))
        loudest = -23;
    return Math.ceil((loudest + 3) / STEP_LU) * STEP_LU;
}

function formatTime(seconds, withHours) {
    const h = Math.floor(seconds / 3600), m = Math.floor((seconds % 3600) / 60), s = Math.floor(seconds % 60);
    const mm = withHours ? String(m).padStart(2, '0') : String(m);
    return `${withHours ? `${h}:` : ''}${mm}:${String(s).padStart(2, '0')}`;
}

/** 1, 2, 5, 10, 15, 30 s, 1, 2, 5, 10, 15, 30 min or whole hours: the smallest leaving at most ten steps. */
function timeStep(duration) {
    for (const step of [1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800])
        if (duration / step <= 10)
            return step;
    return 3600 * Math.ceil(duration / 36000);
}

/** Draws into a canvas sized by CSS. before/after: { curve, secondsPerPoint,
    integratedLufs } or null; targetLufs: a number or null. */
export function drawLoudnessCurve(canvas, { before, after, targetLufs, duration }) {
    const ratio = globalThis.devicePixelRatio || 1;
    const width = Math.max(1, Math.round(canvas.clientWidth * ratio));
    const height = Math.max(1, Math.round(canvas.clientHeight * ratio));
    if (canvas.width !== width || canvas.height !== height) {
        canvas.width = width;
        canvas.height = height;
    }
    const g = canvas.getContext('2d');
    g.setTransform(ratio, 0, 0, ratio, 0, 0);
    const w = width / ratio, h = height / ratio;
    g.clearRect(0, 0, w, h);

    const area = { x: LEFT, y: TOP, w: Math.max(1, w - LEFT - RIGHT), h: Math.max(1, h - TOP - BOTTOM) };
    g.fillStyle = THEME.panel;
    g.fillRect(area.x, area.y, area.w, area.h);

    const top = scaleTop([before?.curve, after?.curve], targetLufs, after?.integratedLufs);
    const bottom = top - DEPTH_LU;
    const yFor = (lufs) => area.y + 4 + ((top - Math.max(bottom, lufs)) / DEPTH_LU) * (area.h - 8);
    const seconds = duration > 0 ? duration : 1;
    const xFor = (t) => area.x + (t / seconds) * area.w;

    g.font = '11px system-ui, sans-serif';
    g.textBaseline = 'middle';
    g.textAlign = 'right';
    for (let lufs = top; lufs >= bottom; lufs -= STEP_LU) {
        const y = Math.round(yFor(lufs));
        g.fillStyle = THEME.grid;
        g.fillRect(area.x, y, area.w, 1);
        g.fillStyle = THEME.dimText;
        g.fillText(String(lufs).replace('-', '\u2212'), area.x - 6, y);
    }
    g.fillStyle = THEME.text;
    g.fillText('LUFS', area.x - 6, area.y - 11);

    const step = timeStep(seconds);
    const withHours = seconds >= 3600;
    g.textAlign = 'center';
    g.textBaseline = 'top';
    for (let t = 0; t <= seconds + 1e-9; t += step) {
        const x = Math.round(xFor(t));
        g.fillStyle = THEME.grid;
        if (t > 0)
            g.fillRect(x, area.y, 1, area.h);
        g.fillStyle = THEME.text;
        g.fillText(formatTime(t, withHours), Math.min(Math.max(x, area.x + 14), area.x + area.w - 14), area.y + area.h + 4);
    }

    // Points that share a pixel column become one vertex at their mean height.
    const tracePath = (data, filled) => {
        const path = new Path2D();
        if (!data?.curve)
            return path;
        const { curve, secondsPerPoint } = data;
        let inStretch = false, startX = 0, lastX = 0, column = null, sum = 0, n = 0, columnX = 0;
        const flush = () => {
            if (n === 0)
                return;
            const y = sum / n;
            if (!inStretch) {
                path.moveTo(columnX, y);
                startX = columnX;
                inStretch = true;
            } else {
                path.lineTo(columnX, y);
            }
            lastX = columnX;
            n = 0;
            sum = 0;
        };
        const close = () => {
            flush();
            if (inStretch && filled) {
                path.lineTo(lastX, area.y + area.h);
                path.lineTo(startX, area.y + area.h);
                path.closePath();
            }
            inStretch = false;
        };
        for (let i = 0; i < curve.length; ++i) {
            if (!(curve[i] >= GATE_LUFS)) {
                close();
                continue;
            }
            const x = xFor((i + 1) * secondsPerPoint);
            if (n > 0 && Math.floor(x) !== column)
                flush();
            column = Math.floor(x);
            columnX = x;
            sum += yFor(curve[i]);
            ++n;
        }
        close();
        return path;
    };

    g.save();
    g.beginPath();
    g.rect(area.x, area.y, area.w, area.h);
    g.clip();
    g.fillStyle = THEME.afterFill;
    g.fill(tracePath(after, true));
    g.lineWidth = 1.25;
    g.strokeStyle = THEME.before;
    g.stroke(tracePath(before, false));
    g.lineWidth = 2;
    g.lineJoin = 'round';
    g.strokeStyle = THEME.after;
    g.stroke(tracePath(after, false));
    if (Number.isFinite(targetLufs)) {
        const y = Math.round(yFor(targetLufs));
        g.fillStyle = THEME.target;
        g.fillRect(area.x, y, area.w, 1);
        const label = `target ${targetLufs.toFixed(1).replace('-', '\u2212')} LUFS`;
        g.font = '12px system-ui, sans-serif';
        const labelWidth = g.measureText(label).width + 12;
        const labelY = y - area.y > 24 ? y - 19 : y + 4;
        g.fillStyle = THEME.panel;
        g.fillRect(area.x + area.w - 8 - labelWidth, labelY, labelWidth, 16);
        g.fillStyle = THEME.target;
        g.textAlign = 'center';
        g.textBaseline = 'middle';
        g.fillText(label, area.x + area.w - 8 - labelWidth / 2, labelY + 8);
    }
    g.restore();

    // The legend above the panel, right-aligned.
    g.font = '11px system-ui, sans-serif';
    g.textAlign = 'left';
    g.textBaseline = 'middle';
    let x = area.x + area.w;
    const entries = [['Input', THEME.before], ['Output', THEME.after]];
    if (Number.isFinite(targetLufs))
        entries.push(['Target', THEME.target]);
    for (const [name, colour] of entries.reverse()) {
        const textWidth = g.measureText(name).width;
        x -= textWidth;
        g.fillStyle = THEME.text;
        g.fillText(name, x, area.y - 10);
        x -= 20;
        g.fillStyle = colour;
        g.fillRect(x, area.y - 11, 14, 2);
        x -= 14;
    }
    g.fillStyle = THEME.text;
    g.textAlign = 'left';
    g.fillText('Short-term loudness (3 s)', area.x, area.y - 10);
}

// The Mode knob, drawn as the plug-in's window draws it (a shaded disc with a
// pointer, a thin ring and a mark at each of its four positions) and worked the
// same way: vertical drag (250 pixels for the whole sweep, ten times finer with
// Alt held as the drag starts), wheel, arrow keys, double-click or Control-click
// back to Medium.

const SVG = 'http://www.w3.org/2000/svg';

// The knob's drawing area in the plug-in's window, in its pixels.
const AREA_WIDTH = 230;
const AREA_HEIGHT = 95;

// The framework's default rotary sweep: from 1.2 pi to 2.8 pi, clockwise from 12 o'clock.
const START_ANGLE = 1.2 * Math.PI;
const END_ANGLE = 2.8 * Math.PI;

const degrees = (radians) => (radians * 180) / Math.PI;
const f32 = Math.fround;

function element(name, attributes, parent) {
    const node = document.createElementNS(SVG, name);
    for (const [key, value] of Object.entries(attributes))
        node.setAttribute(key, String(value));
    parent?.appendChild(node);
    return node;
}

/** The framework's drop shadow of a given radius and offset, as an SVG filter. */
function shadowFilter(defs, id, colour, opacity, radius, dy) {
    const filter = element('filter', { id, x: '-50%', y: '-50%', width: '200%', height: '200%' }, defs);
    element('feDropShadow', { dx: 0, dy, stdDeviation: radius / 2, 'flood-color': colour, 'flood-opacity': opacity }, filter);
    return `url(#${id})`;
}

/** Draws the knob's static parts and returns the pointer's group, turned later. */
function drawKnob(svg, positions, idPrefix) {
    // The geometry of the plug-in's look-and-feel for a 230 x 95 area.
    const radius = Math.min(0.4 * AREA_WIDTH, 0.4 * AREA_HEIGHT);
    const unit = 0.04 * radius;
    const cx = 0.5 * AREA_WIDTH;
    const cy = 0.5 * AREA_HEIGHT + 6; // a little low, under its caption
    const markLength = f32(0.1 * radius);
    const defs = element('defs', {}, svg);

    const glow = shadowFilter(defs, `${idPrefix}-glow`, '#ffffff', 0x40 / 255, Math.max(1, Math.trunc(unit * f32(0.1))),
                              Math.trunc(0.25 * unit));
    const ringShadow = shadowFilter(defs, `${idPrefix}-ring`, '#000000', 0x50 / 255, Math.max(1, Math.trunc(0.5 * unit)),
                                    -Math.trunc(unit));
    const discShadow = shadowFilter(defs, `${idPrefix}-disc`, '#000000', 1, Math.max(1, Math.trunc(unit)), Math.trunc(unit));
    const pointerShadow = shadowFilter(defs, `${idPrefix}-pointer`, '#000000', 1, Math.max(1, Math.trunc(0.5 * unit)),
                                       Math.trunc(unit));

    const gradient = element('radialGradient', {
        id: `${idPrefix}-face`, gradientUnits: 'userSpaceOnUse', cx, cy: cy - 0.6 * radius, fx: cx, fy: cy - 0.6 * radius,
        r: 1.6 * radius + 0.1,
    }, defs);
    element('stop', { offset: 0, 'stop-color': '#a0a0a0' }, gradient);
    element('stop', { offset: 1, 'stop-color': '#707070' }, gradient);

    // Marks at each position, just anticlockwise of their radial lines: black
    // with a faint glow, then a narrower translucent overlay.
    const top = -(radius - unit);
    for (const [widthFactor, fill, filter] of [[f32(0.707), '#000000', glow], [f32(0.4), 'rgba(0,0,0,0.314)', null]]) {
        const width = f32(unit * widthFactor);
        for (let p = 0; p < positions; ++p) {
            const angle = (p / (positions - 1)) * (END_ANGLE - START_ANGLE) + START_ANGLE;
            element('rect', {
                x: -width, y: top, width, height: markLength, fill,
                transform: `translate(${cx} ${cy}) rotate(${degrees(angle)})`,
                ...(filter ? { filter } : {}),
            }, svg);
        }
    }

    // The thin ring just outside the marks, its shadow cast upwards.
    element('circle', { cx, cy, r: 1.02 * radius, fill: 'none', stroke: '#000000', 'stroke-width': 0.5 * unit,
                        filter: ringShadow }, svg);

    // The disc: its shadow, a light rim on top and a dark one below, the face.
    const r = 0.8 * radius;
    element('circle', { cx, cy, r, fill: '#000000', filter: discShadow }, svg);
    element('circle', { cx, cy: cy - 1, r, fill: '#ffffff' }, svg);
    element('circle', { cx, cy: cy + 1, r, fill: '#000000' }, svg);
    element('circle', { cx, cy, r, fill: `url(#${idPrefix}-face)` }, svg);

    // The pointer, drawn pointing up and turned to the value.
    const pointer = element('g', {}, svg);
    element('rect', { x: -1.5 * unit, y: 2 * unit - 0.8 * radius, width: 3 * unit, height: 0.4 * radius,
                      fill: '#f0f0f0', filter: pointerShadow }, pointer);
    return { pointer, cx, cy };
}

let knobCount = 0;

export class ModeKnob extends EventTarget {
    /** host: an element to fill (it becomes the focusable slider); names: the
        positions' names; defaultIndex: where a double-click goes. */
    constructor(host, { names, index, defaultIndex, labelledBy }) {
        super();
        this.host = host;
        this.names = names;
        this.defaultIndex = defaultIndex;
        this.currentIndex = -1;

        host.classList.add('mode-knob');
        host.tabIndex = 0;
        host.setAttribute('role', 'slider');
        host.setAttribute('aria-orientation', 'vertical');
        host.setAttribute('aria-valuemin', '0');
        host.setAttribute('aria-valuemax', String(names.length - 1));
        if (labelledBy)
            host.setAttribute('aria-labelledby', labelledBy);

        this.svg = element('svg', { viewBox: `0 0 ${AREA_WIDTH} ${AREA_HEIGHT}`, 'aria-hidden': 'true', focusable: 'false' }, host);
        this.svg.classList.add('mode-knob-face');
        const drawing = drawKnob(this.svg, names.length, `knob${++knobCount}`);
        this.pointer = drawing.pointer;
        this.centre = `${drawing.cx} ${drawing.cy}`;

        // The read-only box under the knob with the mode's name.
        this.valueBox = document.createElement('div');
        this.valueBox.className = 'mode-knob-value';
        this.valueBox.setAttribute('aria-hidden', 'true');
        host.appendChild(this.valueBox);

        this.listen();
        this.show(index);
    }

    get index() {
        return this.currentIndex;
    }

    /** Shows a position without telling anyone (the page's own changes). */
    show(index) {
        const clamped = Math.max(0, Math.min(this.names.length - 1, Math.round(index)));
        if (clamped === this.currentIndex)
            return;
        this.currentIndex = clamped;
        const angle = START_ANGLE + (clamped / (this.names.length - 1)) * (END_ANGLE - START_ANGLE);
        this.pointer.setAttribute('transform', `translate(${this.centre}) rotate(${degrees(angle)})`);
        this.valueBox.textContent = this.names[clamped];
        this.host.setAttribute('aria-valuenow', String(clamped));
        this.host.setAttribute('aria-valuetext', this.names[clamped]);
    }

    /** Moves to a position and announces it with a "change" event. */
    set(index) {
        const before = this.currentIndex;
        this.show(index);
        if (this.currentIndex !== before)
            this.dispatchEvent(new CustomEvent('change', { detail: { index: this.currentIndex } }));
    }

    listen() {
        const host = this.host;
        let drag = null;

        host.addEventListener('pointerdown', (event) => {
            if (event.button !== 0)
                return;
            host.focus();
            event.preventDefault();
            // Control-click goes back to the default, like a double-click.
            if (event.ctrlKey) {
                this.set(this.defaultIndex);
                return;
            }
            host.setPointerCapture(event.pointerId);
            // Chosen once per drag: pressing or releasing Alt later changes nothing.
            const pixels = event.altKey ? 2500 : 250;
            drag = { pointerId: event.pointerId, startY: event.clientY, startIndex: this.currentIndex, pixels };
        });

        host.addEventListener('pointermove', (event) => {
            if (!drag || event.pointerId !== drag.pointerId)
                return;
            // An absolute drag: the whole sweep (all positions) over `pixels`,
            // up for more, snapped to the nearest position.
            const steps = ((drag.startY - event.clientY) / drag.pixels) * (this.names.length - 1);
            this.set(drag.startIndex + steps);
        });

        const endDrag = (event) => {
            if (drag && event.pointerId === drag.pointerId)
                drag = null;
        };
        host.addEventListener('pointerup', endDrag);
        host.addEventListener('pointercancel', endDrag);

        host.addEventListener('dblclick', () => this.set(this.defaultIndex));

        // One position per wheel notch. A touchpad sends many small pixel
        // deltas instead: they add up to a notch's worth first.
        const NOTCH_PIXELS = 50;
        let wheelPixels = 0;
        host.addEventListener('wheel', (event) => {
            const delta = Math.abs(event.deltaY) >= Math.abs(event.deltaX) ? -event.deltaY : event.deltaX;
            if (delta === 0)
                return;
            event.preventDefault();
            if (event.deltaMode !== WheelEvent.DOM_DELTA_PIXEL) {
                this.set(this.currentIndex + Math.sign(delta));
                return;
            }
            // A turn the other way starts afresh.
            if (Math.sign(wheelPixels) !== Math.sign(delta))
                wheelPixels = 0;
            wheelPixels += delta;
            if (Math.abs(wheelPixels) >= NOTCH_PIXELS) {
                this.set(this.currentIndex + Math.sign(wheelPixels));
                wheelPixels = 0;
            }
        }, { passive: false });

        host.addEventListener('keydown', (event) => {
            const last = this.names.length - 1;
            const moves = {
                ArrowUp: this.currentIndex + 1, ArrowRight: this.currentIndex + 1, PageUp: this.currentIndex + 1,
                ArrowDown: this.currentIndex - 1, ArrowLeft: this.currentIndex - 1, PageDown: this.currentIndex - 1,
                Home: 0, End: last,
            };
            if (!(event.key in moves))
                return;
            event.preventDefault();
            this.set(moves[event.key]);
        });
    }
}

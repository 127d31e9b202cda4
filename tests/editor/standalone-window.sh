#!/bin/sh
# Opens the Standalone build on a virtual X server, takes pictures of its
# window and checks that they show the editor (its grey background, its black
# title bar, the knob's light pointer) and that, once the editor's timer has
# run, the knob points at the new instance's mode, "Medium" (up and right).
#
#   standalone-window.sh <standalone executable> <window title>
set -eu

app=$1
title=$2

if [ "${ORVANTA_INSIDE_XVFB:-}" != 1 ]; then
    ORVANTA_INSIDE_XVFB=1 exec xvfb-run -a -s "-screen 0 800x600x24" "$0" "$@"
fi

work=$(mktemp -d)
pid=
cleanup() {
    if [ -n "$pid" ]; then
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

# The Standalone keeps its settings under $HOME: keep the user's out of it.
HOME=$work "$app" >"$work/app.log" 2>&1 &
pid=$!

# Wait (up to about 30 s) for the window to appear and be drawn.
id=
count() { grep -c -i "$1" "$work/histogram.txt" || true; }
tries=0
while [ $tries -lt 150 ]; do
    tries=$((tries + 1))
    sleep 0.2
    kill -0 "$pid" 2>/dev/null || { echo "the Standalone exited:"; cat "$work/app.log"; exit 1; }
    [ -n "$id" ] || id=$(xwininfo -root -tree | awk -v t="\"$title\":" '$2 == t || index($0, t) { print $1; exit }')
    [ -n "$id" ] || continue
    import -window "$id" "$work/window.png" 2>/dev/null || continue
    convert "$work/window.png" -format %c histogram:info:- >"$work/histogram.txt"
    [ "$(count '#303030')" -gt 0 ] && break
done

[ -n "$id" ] || { echo "no window titled $title"; xwininfo -root -tree; exit 1; }

pixels() { awk -v c="$1" 'index(toupper($0), c) { sub(":", "", $1); n += $1 } END { print n + 0 }' "$work/histogram.txt"; }
grey=$(pixels '#303030')
black=$(pixels '#000000')
pointer=$(pixels '#F0F0F0')

echo "window $id: $grey background pixels, $black black, $pointer pointer"

# A 250 x 250 editor is mostly background; its title bar is 250 x 35 black
# less the title.
status=0
[ "$grey" -ge 30000 ] || { echo "too little of the editor's background"; status=1; }
[ "$black" -ge 6000 ] || { echo "no title bar"; status=1; }
[ "$pointer" -ge 20 ] || { echo "no knob pointer"; status=1; }

[ $status -eq 0 ] || exit $status

# Where the pointer's light pixels lie from the knob's centre, which is at
# (125, 120.5) from the editor's top left, the first row that is black across
# the editor's whole width.
pointer_offset() {
    convert "$1" txt:- | awk '
        BEGIN { top = -1; rowY = -1 }
        NR == 1 { next }
        {
            split ($0, at, /[,:]/); x = at[1] + 0; y = at[2] + 0
            c = $0; sub (/^[^#]*#/, "", c); c = substr (c, 1, 6)
            if (y != rowY) {
                if (top < 0 && rowBlack >= 250) { top = rowY; left = rowLeft }
                rowY = y; rowBlack = 0; rowLeft = -1
            }
            if (c == "000000") { rowBlack++; if (rowLeft < 0) rowLeft = x }
            if (c == "F0F0F0") { n++; sumX += x; sumY += y }
        }
        END {
            if (top < 0 || n == 0) { print "none"; exit }
            printf "%d %d\n", sumX / n - (left + 125), sumY / n - (top + 120.5)
        }'
}

tries=0
while :; do
    offset=$(pointer_offset "$work/window.png")
    case $offset in
        none) ;;
        *) set -- $offset; [ "$1" -gt 5 ] && [ "$2" -lt -5 ] && break ;;
    esac
    tries=$((tries + 1))
    if [ $tries -ge 100 ]; then
        echo "the knob never pointed at Medium (pointer at $offset from its centre)"
        status=1
        break
    fi
    sleep 0.2
    import -window "$id" "$work/window.png" 2>/dev/null || true
done

echo "pointer at $offset from the knob's centre"

if [ -n "${ORVANTA_KEEP_SCREENSHOT:-}" ]; then
    cp "$work/window.png" "$ORVANTA_KEEP_SCREENSHOT"
fi
exit $status

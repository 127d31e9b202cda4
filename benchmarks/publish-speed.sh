#!/usr/bin/env bash
# Publishing speed, side by side: a long stereo 48 kHz take (the bundled voice
# sample looped) brought to -16 LUFS / -1 dBTP and written as MP3, AAC and Opus
# by orvanta-render (the voice chain included), against what a podcaster would
# otherwise run: FFmpeg's two-pass loudnorm writing MP3 through libmp3lame at
# the same bit rate. Prints wall and CPU seconds, times real time, and the
# delivered files' loudness as --analyze reads them; also a two-file batch on
# one job and on two.
#
# Usage: benchmarks/publish-speed.sh [MINUTES] [RENDERER]
#   MINUTES   length of the take (default 60)
#   RENDERER  the orvanta-render to time (default build/tools/render/orvanta-render)
# Needs ffmpeg and GNU time (Debian: ffmpeg, time). Run it on a quiet machine.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
minutes="${1:-60}"
render="${2:-$root/build/tools/render/orvanta-render}"
seconds=$((minutes * 60))
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

command -v ffmpeg >/dev/null || { echo "needs ffmpeg" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "needs GNU time (Debian package time)" >&2; exit 2; }

ffmpeg -nostdin -v error -stream_loop -1 -i "$root/samples/voice-sample.flac" -t "$seconds" -c:a pcm_s24le "$work/take.wav"

# Runs a command, printing "wall cpu" in seconds.
timed() {
    /usr/bin/time -f "%e %U %S" -o "$work/time" "$@" >/dev/null 2>"$work/stderr" || { cat "$work/stderr" >&2; exit 1; }
    awk '{ printf "%.1f %.1f", $1, $2 + $3 }' "$work/time"
}

row() { # name, "wall cpu", output file
    read -r wall cpu <<<"$2"
    local figures
    figures=$("$render" --analyze "$3" | tail -1 | awk '{ print $(NF-3), $(NF-1) }')
    printf '%-34s %8.1f %8.1f %9.1f %9.1f   %s\n' "$1" "$wall" "$cpu" "$(echo "$seconds / $wall" | bc -l)" \
        "$(echo "$seconds / $cpu" | bc -l)" "$figures"
}

printf '%s-minute stereo 48 kHz take, target -16 LUFS, -1 dBTP\n\n' "$minutes"
printf '%-34s %8s %8s %9s %9s   %s\n' "" "wall s" "CPU s" "x real" "x CPU" "LUFS dBTP (as delivered)"

for format in mp3 m4a opus; do
    row "orvanta-render $format" "$(timed "$render" --target podcast "$work/take.wav" -o "$work/out.$format")" "$work/out.$format"
done

# FFmpeg's two-pass loudnorm: measure, then normalise with the measured values and encode.
loudnorm=I=-16:TP=-1:LRA=11
pass1=$( { /usr/bin/time -f "%e %U %S" -o "$work/time1" ffmpeg -nostdin -hide_banner -i "$work/take.wav" \
             -af "loudnorm=$loudnorm:print_format=json" -f null - 2>&1 >/dev/null; } | sed -n '/^{/,/^}/p')
value() { echo "$pass1" | sed -n "s/.*\"$1\" : \"\\([^\"]*\\)\".*/\\1/p"; }
/usr/bin/time -f "%e %U %S" -o "$work/time2" ffmpeg -nostdin -v error -i "$work/take.wav" \
    -af "loudnorm=$loudnorm:measured_I=$(value input_i):measured_TP=$(value input_tp):measured_LRA=$(value input_lra):measured_thresh=$(value input_thresh):offset=$(value target_offset):linear=true" \
    -ar 48000 -c:a libmp3lame -b:a 128k "$work/ffmpeg.mp3"
both=$(cat "$work/time1" "$work/time2" | awk '{ wall += $1; cpu += $2 + $3 } END { printf "%.1f %.1f", wall, cpu }')
row "ffmpeg loudnorm, two passes, mp3" "$both" "$work/ffmpeg.mp3"

# A batch of two takes: one file at a time, then two.
cp "$work/take.wav" "$work/take2.wav"
mkdir -p "$work/in" && mv "$work/take.wav" "$work/take2.wav" "$work/in/"
for jobs in 1 2; do
    read -r wall cpu <<<"$(timed "$render" --target podcast --format mp3 --jobs "$jobs" --overwrite "$work/in" -o "$work/batch")"
    printf '%-34s %8.1f %8.1f %9.1f\n' "batch of 2 to mp3, --jobs $jobs" "$wall" "$cpu" "$(echo "2 * $seconds / $wall" | bc -l)"
done

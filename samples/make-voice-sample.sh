#!/bin/sh
# Makes voice-sample.flac: about 15 s of synthetic speech in a quiet room, stereo,
# 48 kHz, 16-bit, with a normal, a quiet and a loud passage and pauses between.
#
# Needs espeak-ng, sox and flac (Debian packages of the same names).
# Usage: samples/make-voice-sample.sh [OUTPUT]   (default: next to this script)
#
# sox runs with -R, so its noise generator starts from a fixed seed and the output
# repeats from run to run. Another version of espeak-ng (voice data, prosody) or
# of sox (resampler, noise generator, reverb) may still give other bytes.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
output=${1:-"$here/voice-sample.flac"}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

sox="sox -R -D -V1"
float="-r 48000 -e floating-point -b 32"

# speak NAME WORDS-PER-MINUTE PEAK-DBFS TEXT: one phrase, 48 kHz mono float.
speak() {
    espeak-ng -v en-us -s "$2" -p 45 -w "$work/$1-raw.wav" "$4"
    $sox "$work/$1-raw.wav" $float -c 1 "$work/$1.wav" rate -v 48000 norm "$3"
}

pause() {
    $sox -n $float -c 1 "$work/$1.wav" trim 0 "$2"
}

speak intro 170 -12 \
    "Welcome back to the workshop hour. Today: a bird box."
speak aside 160 -32 \
    "That kettle is mine. Sorry."
speak loud 175 -1 \
    "Right! Measure twice, cut once!"

pause lead 0.5
pause short 0.8
pause long 1.2

# Pauses and passages in order, then a small room around the voice; the room
# lowers the level, so the loudest peak is set again afterwards.
$sox "$work/lead.wav" "$work/intro.wav" "$work/short.wav" "$work/aside.wav" \
    "$work/long.wav" "$work/loud.wav" "$work/short.wav" "$work/voice.wav" \
    reverb 25 60 30 0 6 norm -3

length=$(soxi -D "$work/voice.wav")

# The voice is centred (the same in both channels); only the room differs.
$sox "$work/voice.wav" -c 2 "$work/stereo.wav" remix 1 1

# Room noise: a low rumble, different in each channel, and a trace of mains hum.
# Noise that is independent per channel costs FLAC bits on every sample, so it
# stays low and dark.
$sox -n $float -c 2 "$work/rumble.wav" synth "$length" brownnoise brownnoise \
    lowpass 600 vol 0.0012
$sox -n $float -c 2 "$work/hum.wav" synth "$length" sine 50 vol 0.0007

# -v 1 on each input: mix at full level instead of sox's default 1/n each.
$sox -m -v 1 "$work/stereo.wav" -v 1 "$work/rumble.wav" -v 1 "$work/hum.wav" \
    -b 16 "$work/mix.wav"
flac --silent --force --best --no-padding -o "$output" "$work/mix.wav"

#!/usr/bin/env bash
# The built LV2 in Medium beside a chain of three widely used open-source LV2
# plug-ins doing the same kind of work (Debian's lsp-plugins-lv2: an expander, a
# compressor and a parametric EQ set like the chain's filters: a 135 Hz
# high-pass, +12 dB at 15 kHz and +1.5 dB at 120 Hz), through the same plain lilv
# host on the same input, in one run, the host's own copying subtracted. Prints
# ns per stereo pair and each chain's time as a fraction of the peer chain's.
#
# Needs the build's orvanta-lv2-chain-speed (configure with
# -DORVANTA_BUILD_BENCHMARKS=ON) and `apt-get install lsp-plugins-lv2`; neither
# the build nor the tests need them.
#
# Usage: benchmarks/lv2-peer-chain.sh [BUILD_DIR] [INPUT (stereo)] [ROUNDS] [BLOCK]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
input="${2:-$root/samples/voice-sample.flac}"
rounds="${3:-7}"
block="${4:-512}"
host="$build/benchmarks/orvanta-lv2-chain-speed"
bundle="$build/Orvanta_artefacts/Release/LV2"
lsp=http://lsp-plug.in/plugins/lv2
ours=https://quorvel.com/plugins/orvanta

[ -x "$host" ] || { echo "no $host: configure with -DORVANTA_BUILD_BENCHMARKS=ON and build orvanta-lv2-chain-speed" >&2; exit 1; }
[ -d "$bundle/Orvanta.lv2" ] || { echo "no $bundle/Orvanta.lv2: build Orvanta_LV2" >&2; exit 1; }
[ -d /usr/lib/lv2/lsp-plugins.lv2 ] || { echo "the peer chain needs Debian's lsp-plugins-lv2 (apt-get install lsp-plugins-lv2)" >&2; exit 1; }

# Only the built bundle and the system's plug-ins: no installed copy of ours.
export LV2_PATH="$bundle:/usr/lib/lv2"

# Medium is 2/9 of the Mode parameter. EQ bands: ft (1 bell, 2 high-pass), f in
# Hz, g as a gain factor (3.98 = +12 dB, 1.19 = +1.5 dB); the dynamics at their
# defaults.
exec "$host" --rounds "$rounds" --block "$block" "$input" \
    "orvanta=$ours;$ours:mode=0.22222222" \
    "peer-chain=$lsp/expander_stereo|$lsp/compressor_stereo|$lsp/para_equalizer_x16_stereo;ft_0=2;f_0=135;ft_1=1;f_1=15000;g_1=3.98;ft_2=1;f_2=120;g_2=1.19"

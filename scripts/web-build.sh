#!/usr/bin/env bash
# Builds the voice chain for the browser: web/page/orvanta-core.wasm, a standalone
# WebAssembly module with no JavaScript glue and no imports, from the same plain
# C++ the plug-in runs (source/Chain.cpp, source/VoiceProcessor.cpp) and the C
# interface in web/core/OrvantaWasm.cpp; and beside it orvanta-target.wasm, the
# renderer's loudness target engine (loudness/) behind web/core/OrvantaTargetWasm.cpp,
# whose one import reads back the spool the page keeps.
# Installs emscripten first when it is missing.
# Usage: scripts/web-build.sh [OUTPUT [TARGET_OUTPUT]]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
output="${1:-$root/web/page/orvanta-core.wasm}"
target_output="${2:-$(dirname "$output")/orvanta-target.wasm}"
work="${ORVANTA_WASM_BUILD_DIR:-$root/build-wasm}"

command -v em++ >/dev/null 2>&1 || "$root/scripts/install-web-dependencies.sh"

# Debian's emscripten runs its tools with the node on PATH; when that is not
# Debian's own it still needs Debian's node modules (acorn).
export NODE_PATH="/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}"
mkdir -p "$work" "$(dirname "$output")"

exports=orvanta_create,orvanta_destroy,orvanta_set_mode,orvanta_input,orvanta_output,orvanta_process,orvanta_reset

# -ffp-contract=off and no fast-math: the float operations, in their order, are
# the sound. -msimd128: the chain's lanes (source/FloatLanes.h) become SIMD128
# instructions, which every current browser and Node runs. Fixed memory (32 MiB),
# so views on it stay valid; malloc returns null instead of aborting when a block
# buffer does not fit, and orvanta_create says -1.
em++ -std=c++17 -O3 -ffp-contract=off -fno-fast-math -fno-exceptions -fno-rtti -msimd128 \
    -Wall -Wextra -Werror \
    -I"$root/libs" -I"$root/source" \
    "$root/web/core/OrvantaWasm.cpp" "$root/source/Chain.cpp" "$root/source/VoiceProcessor.cpp" \
    --no-entry -sSTANDALONE_WASM=1 \
    -sINITIAL_MEMORY=33554432 -sALLOW_MEMORY_GROWTH=0 -sABORTING_MALLOC=0 \
    -sEXPORTED_FUNCTIONS="$(echo "$exports" | sed 's/\([^,]*\)/_\1/g')" \
    -o "$work/orvanta-core.wasm"

# The target: the same flags, memory fixed at 32 MiB too (orvanta_target_create
# refuses a length whose forecasts would not fit). Its import, the page's spool
# (env.orvanta_target_read), is declared in target-imports.js, so that any other
# undefined symbol still fails the link; an abort, which a correct call never
# reaches, would call WASI's proc_exit, the only other import.
target_exports=orvanta_target_chunk_frames,orvanta_target_create,orvanta_target_destroy,orvanta_target_spool_buffer,\
orvanta_target_spool,orvanta_target_search,orvanta_target_gain_db,orvanta_target_reached_lufs,\
orvanta_target_limiter_reduction_db,orvanta_target_chain_lufs,orvanta_target_write,orvanta_target_output
em++ -std=c++17 -O3 -ffp-contract=off -fno-fast-math -fno-exceptions -fno-rtti \
    -Wall -Wextra -Werror \
    -I"$root/loudness" \
    "$root/web/core/OrvantaTargetWasm.cpp" \
    "$root"/loudness/{GatedBlocks,GatedLoudness,KWeighting,LevelCorrection,LimitedEnergy,LoudnessForecast}.cpp \
    "$root"/loudness/{LoudnessTargetSearch,MeasuredWritings,PeakReadings,SampleRounding,SpoolWriting}.cpp \
    "$root"/loudness/{TargetForecast,TargetRun,TpdfDither,TruePeakDetector,TruePeakLimiter}.cpp \
    --no-entry -sSTANDALONE_WASM=1 --js-library "$root/web/core/target-imports.js" \
    -sINITIAL_MEMORY=33554432 -sALLOW_MEMORY_GROWTH=0 -sABORTING_MALLOC=0 \
    -sEXPORTED_FUNCTIONS="$(echo "$target_exports" | sed 's/\([^,]*\)/_\1/g')" \
    -o "$work/orvanta-target.wasm"

cp "$work/orvanta-core.wasm" "$output"
cp "$work/orvanta-target.wasm" "$target_output"
echo "wrote $output ($(stat -c %s "$output") bytes) and $target_output ($(stat -c %s "$target_output") bytes)"

#!/usr/bin/env bash
# Builds the voice chain for the browser: web/page/orvanta-core.wasm, a standalone
# WebAssembly module with no JavaScript glue and no imports, from the same plain
# C++ the plug-in runs (source/Chain.cpp, source/VoiceProcessor.cpp) and the C
# interface in web/core/OrvantaWasm.cpp; and beside it orvanta-target.wasm, the
# renderer's loudness target engine (loudness/) behind web/core/OrvantaTargetWasm.cpp,
# whose one import reads back the spool the page keeps; and orvanta-meter.wasm,
# the engine's loudness meter (loudness/LoudnessAnalysis) behind
# web/core/OrvantaMeterWasm.cpp.
# Installs emscripten first when it is missing.
# Usage: scripts/web-build.sh [OUTPUT [TARGET_OUTPUT [METER_OUTPUT]]]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
output="${1:-$root/web/page/orvanta-core.wasm}"
target_output="${2:-$(dirname "$output")/orvanta-target.wasm}"
meter_output="${3:-$(dirname "$output")/orvanta-meter.wasm}"
work="${ORVANTA_WASM_BUILD_DIR:-$root/build-wasm}"

command -v em++ >/dev/null 2>&1 || "$root/scripts/install-web-dependencies.sh"

# Debian's emscripten runs its tools with the node on PATH; when that is not
# Debian's own it still needs Debian's node modules (acorn).
export NODE_PATH="/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}"
mkdir -p "$work" "$(dirname "$output")"

compile_modules() {
    exports=orvanta_create,orvanta_destroy,orvanta_set_mode,orvanta_input,orvanta_output,orvanta_process,orvanta_reset

    # -ffp-contract=off and no fast-math: the float operations, in their order, are
    # the sound. -msimd128: the chain's lanes (source/FloatLanes.h) become SIMD128
    # instructions, and the compiler does other element-wise float work four at a
    # time, with the same operations in the same order, so the same results (never a
    # reassociated sum: that would need fast-math); the loudness meter and the
    # target's spooling run some three times faster. Every browser with WebAssembly
    # SIMD runs it (Chromium 91, Firefox 89, Safari 16.4 on). Fixed memory (32 MiB),
    # so views on it stay valid; malloc returns null instead of aborting when a block
    # buffer does not fit, and orvanta_create says -1.
    em++ -std=c++17 -O3 -msimd128 -ffp-contract=off -fno-fast-math -fno-exceptions -fno-rtti \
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
orvanta_target_limiter_reduction_db,orvanta_target_chain_lufs,orvanta_target_write,orvanta_target_output,\
orvanta_target_deliver,orvanta_target_delivered_choice
    em++ -std=c++17 -O3 -msimd128 -ffp-contract=off -fno-fast-math -fno-exceptions -fno-rtti \
        -Wall -Wextra -Werror \
        -I"$root/loudness" \
        "$root/web/core/OrvantaTargetWasm.cpp" \
        "$root"/loudness/{DeliveredTargetSearch,GatedBlocks,GatedLoudness,KWeighting,LevelCorrection,LimitedEnergy,LoudnessForecast}.cpp \
        "$root"/loudness/{LoudnessTargetSearch,MeasuredWritings,PeakReadings,SampleRounding,SpoolWriting}.cpp \
        "$root"/loudness/{TargetForecast,TargetRun,TpdfDither,TruePeakDetector,TruePeakLimiter}.cpp \
        --no-entry -sSTANDALONE_WASM=1 --js-library "$root/web/core/target-imports.js" \
        -sINITIAL_MEMORY=33554432 -sALLOW_MEMORY_GROWTH=0 -sABORTING_MALLOC=0 \
        -sEXPORTED_FUNCTIONS="$(echo "$target_exports" | sed 's/\([^,]*\)/_\1/g')" \
        -o "$work/orvanta-target.wasm"

    # The meter: the same flags, no imports, memory fixed at 16 MiB (all it keeps
    # that grows is the short-term curve, four bytes per 100 ms).
    meter_exports=orvanta_meter_chunk_frames,orvanta_meter_create,orvanta_meter_destroy,orvanta_meter_buffer,\
orvanta_meter_add,orvanta_meter_measure,orvanta_meter_integrated_lufs,orvanta_meter_loudness_range_lu,\
orvanta_meter_true_peak_dbtp,orvanta_meter_sample_peak_dbfs,orvanta_meter_max_momentary_lufs,\
orvanta_meter_max_short_term_lufs,orvanta_meter_curve_points,orvanta_meter_curve,\
orvanta_meter_seconds_per_point
    em++ -std=c++17 -O3 -msimd128 -ffp-contract=off -fno-fast-math -fno-exceptions -fno-rtti \
        -Wall -Wextra -Werror \
        -I"$root/loudness" \
        "$root/web/core/OrvantaMeterWasm.cpp" \
        "$root"/loudness/{GatedBlocks,HistogramGating,KWeighting,LoudnessAnalysis,LoudnessRange,SlidingLoudness,TruePeakDetector}.cpp \
        --no-entry -sSTANDALONE_WASM=1 \
        -sINITIAL_MEMORY=16777216 -sALLOW_MEMORY_GROWTH=0 -sABORTING_MALLOC=0 \
        -sEXPORTED_FUNCTIONS="$(echo "$meter_exports" | sed 's/\([^,]*\)/_\1/g')" \
        -o "$work/orvanta-meter.wasm"
}

# ORVANTA_WASM_PREBUILT names a folder where this script has already built the
# modules from the same sources (the test build's): they are copied, not built again.
if [ -n "${ORVANTA_WASM_PREBUILT:-}" ]; then
    work="$ORVANTA_WASM_PREBUILT"
else
    compile_modules
fi

# The npm libraries the page reads and writes compressed files with, as
# package-lock.json pins them (npm ci installs them), beside the page. Workers
# have no import maps, so the encoder's import of "mediabunny" is pointed at the copy.
vendor="$(dirname "$output")/vendor"
modules="$root/web/node_modules"
if [ ! -f "$modules/mediabunny/dist/bundles/mediabunny.min.mjs" ]; then
    npm ci --prefix "$root/web" --no-audit --no-fund --loglevel=error
fi
mkdir -p "$vendor"
cp "$modules/mediabunny/dist/bundles/mediabunny.min.mjs" "$vendor/mediabunny.js"
sed 's#from *"mediabunny"#from "./mediabunny.js"#' \
    "$modules/@mediabunny/mp3-encoder/dist/bundles/mediabunny-mp3-encoder.min.mjs" > "$vendor/mediabunny-mp3-encoder.js"
grep -q 'from "./mediabunny.js"' "$vendor/mediabunny-mp3-encoder.js" \
    || { echo "the MP3 encoder's import of mediabunny was not found" >&2; exit 1; }
cp "$modules/mediabunny/LICENSE" "$vendor/mediabunny.LICENSE"

cp "$work/orvanta-core.wasm" "$output"
cp "$work/orvanta-target.wasm" "$target_output"
cp "$work/orvanta-meter.wasm" "$meter_output"
echo "wrote $output ($(stat -c %s "$output") bytes), $target_output ($(stat -c %s "$target_output") bytes)" \
     "and $meter_output ($(stat -c %s "$meter_output") bytes)"

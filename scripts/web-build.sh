#!/usr/bin/env bash
# Builds the voice chain for the browser: web/page/orvanta-core.wasm, a standalone
# WebAssembly module with no JavaScript glue and no imports, from the same plain
# C++ the plug-in runs (source/Chain.cpp, source/VoiceProcessor.cpp) and the C
# interface in web/core/OrvantaWasm.cpp.
# Installs emscripten first when it is missing. Usage: scripts/web-build.sh [OUTPUT]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
output="${1:-$root/web/page/orvanta-core.wasm}"
work="${ORVANTA_WASM_BUILD_DIR:-$root/build-wasm}"

command -v em++ >/dev/null 2>&1 || "$root/scripts/install-web-dependencies.sh"

# Debian's emscripten runs its tools with the node on PATH; when that is not
# Debian's own it still needs Debian's node modules (acorn).
export NODE_PATH="/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}"
mkdir -p "$work" "$(dirname "$output")"

exports=orvanta_create,orvanta_destroy,orvanta_set_mode,orvanta_input,orvanta_output,orvanta_process,orvanta_reset

# -ffp-contract=off and no fast-math: the float operations, in their order, are
# the sound. Fixed memory (32 MiB), so views on it stay valid; malloc returns null
# instead of aborting when a block buffer does not fit, and orvanta_create says -1.
em++ -std=c++17 -O3 -ffp-contract=off -fno-fast-math -fno-exceptions -fno-rtti \
    -Wall -Wextra -Werror \
    -I"$root/libs" -I"$root/source" \
    "$root/web/core/OrvantaWasm.cpp" "$root/source/Chain.cpp" "$root/source/VoiceProcessor.cpp" \
    --no-entry -sSTANDALONE_WASM=1 \
    -sINITIAL_MEMORY=33554432 -sALLOW_MEMORY_GROWTH=0 -sABORTING_MALLOC=0 \
    -sEXPORTED_FUNCTIONS="$(echo "$exports" | sed 's/\([^,]*\)/_\1/g')" \
    -o "$work/orvanta-core.wasm"

cp "$work/orvanta-core.wasm" "$output"
echo "wrote $output ($(stat -c %s "$output") bytes)"

#!/usr/bin/env bash
# Configures and builds into ./build (Release, Ninja). Extra arguments are the
# targets to build; CMAKE_ARGS may carry more configure options.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${ORVANTA_BUILD_DIR:-$root/build}"

# shellcheck disable=SC2086
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release ${CMAKE_ARGS:-} >/dev/null
ninja -C "$build" "$@"

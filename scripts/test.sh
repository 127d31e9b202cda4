#!/usr/bin/env bash
# From a fresh Debian 12 machine: installs what is missing, builds what the
# tests need and runs them all (unit, renderer, editor and real-host tests).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${ORVANTA_BUILD_DIR:-$root/build}"

"$root/scripts/install-dependencies.sh"
CMAKE_ARGS="-DORVANTA_BUILD_TESTS=ON ${CMAKE_ARGS:-}" "$root/scripts/build.sh" orvanta-tests
# A test that hangs fails after ten minutes instead of holding up the run.
ctest --test-dir "$build" --output-on-failure --timeout 600

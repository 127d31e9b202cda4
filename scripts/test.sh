#!/usr/bin/env bash
# From a fresh Debian 12 machine: installs what is missing, builds what the
# tests need and runs them, stopping at the first failure. Phases:
#   plain       every test but the cluster schedulers' (ctest -L cluster), in ./build
#   asan+ubsan  the unit, loudness, renderer, host, validation and fuzz tests with
#               AddressSanitizer, LeakSanitizer and UndefinedBehaviorSanitizer,
#               in ./build-asan
#   tsan        the tests labelled "threads" with ThreadSanitizer, in ./build-tsan
#   web         the web page in headless Chromium, against the plain phase's
#               orvanta-render (the WebAssembly core's own Node tests are
#               CTest's label "web", in the plain phase)
# ORVANTA_SANITIZERS=0 runs the plain phase only, =address or =thread one of the
# sanitized phases after it; the default, 1, runs both. ORVANTA_WEB=0 skips the
# web phase.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${ORVANTA_BUILD_DIR:-$root/build}"

case "${ORVANTA_SANITIZERS:-1}" in
    1) sanitizers="address thread" ;;
    0) sanitizers="" ;;
    address | thread) sanitizers="$ORVANTA_SANITIZERS" ;;
    *) echo "ORVANTA_SANITIZERS must be 1, 0, address or thread" >&2; exit 2 ;;
esac

# Runs one step of a phase, with a heading and its duration; a failure ends the run.
step() {
    local phase="$1" what="$2" started=$SECONDS
    shift 2
    printf '\n==== %s: %s ====\n' "$phase" "$what"
    if ! "$@"; then
        printf '\n==== %s: %s FAILED ====\n' "$phase" "$what" >&2
        exit 1
    fi
    printf '==== %s: %s passed in %d s ====\n' "$phase" "$what" $((SECONDS - started))
}

# Tests run one per core: none of them measures time or memory, and each keeps
# its files in a folder of its own. A test that hangs fails after ten minutes
# instead of holding up the run; a selection that finds no test fails too.
run_tests() {
    ctest --test-dir "$@" --output-on-failure --timeout 600 --no-tests=error --parallel "$(nproc)"
}

# The sanitized builds instrument everything but build only the test programs
# that run sanitized (orvanta-sanitizer-tests; see cmake/Sanitizers.cmake). They
# use clang, which builds the framework's sources in a third less time than g++
# does with the sanitizers on.
sanitized_build() {
    CC=clang CXX=clang++ ORVANTA_BUILD_DIR="$1" \
    CMAKE_ARGS="-DORVANTA_BUILD_TESTS=ON -DORVANTA_SANITIZE=$2 ${CMAKE_ARGS:-}" \
        "$root/scripts/build.sh" orvanta-sanitizer-tests
}

"$root/scripts/install-dependencies.sh"
# Before the plain phase configures: with emscripten there, it also builds the
# WebAssembly core and runs the core's Node tests (label "web"), and with npm
# the Kubernetes Job's schema test (label "kubernetes").
if [ "${ORVANTA_WEB:-1}" != 0 ]; then
    "$root/scripts/install-web-dependencies.sh"
    "$root/scripts/install-web-test-dependencies.sh"
fi

step plain build env CMAKE_ARGS="-DORVANTA_BUILD_TESTS=ON ${CMAKE_ARGS:-}" "$root/scripts/build.sh" orvanta-tests
step plain tests run_tests "$build" -LE '^cluster$'

if [ "${ORVANTA_WEB:-1}" != 0 ]; then
    # The WebAssembly modules as the plain build made them for the core's tests.
    step web build env ORVANTA_WASM_PREBUILT="$build/tests/web" "$root/scripts/web-build.sh"
    step web tests env ORVANTA_RENDER="$build/tools/render/orvanta-render" \
        node --test "$root"/web/tests/*.test.mjs
fi

for sanitizer in $sanitizers; do
    case "$sanitizer" in
        address)
            step asan+ubsan build sanitized_build "$build-asan" address
            # Not the editor and Standalone (not run sanitized) nor the real-time
            # test (it replaces the allocator and locks the sanitizers replace).
            step asan+ubsan tests run_tests "$build-asan" \
                -L '^(unit|loudness|render|hosts|validation|fuzz)$' -LE '^(editor|standalone|realtime)$'
            ;;
        thread)
            step tsan build sanitized_build "$build-tsan" thread
            step tsan tests run_tests "$build-tsan" -L '^threads$'
            ;;
    esac
done

phases="plain"
[ "${ORVANTA_WEB:-1}" = 0 ] || phases+=", web"
for sanitizer in $sanitizers; do phases+=", $sanitizer"; done
printf '\nAll test phases passed: %s.\n' "$phases"

#!/usr/bin/env bash
# Builds the Debian package from a fresh Debian 12 machine: installs what is
# missing, builds Release into ./build-package (ORVANTA_PACKAGE_BUILD_DIR to
# change it), packs it with cpack, checks it with lintian and prints its path.
# Extra arguments go to lintian (for example --info to see its notes too).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${ORVANTA_PACKAGE_BUILD_DIR:-$root/build-package}"

"$root/scripts/install-dependencies.sh"

# The changelog's date is the last commit's, so packing the same commit again
# gives the same changelog.
if [ -z "${SOURCE_DATE_EPOCH:-}" ] && git -C "$root" rev-parse --git-dir >/dev/null 2>&1; then
    SOURCE_DATE_EPOCH="$(git -C "$root" log -1 --format=%ct)"
    export SOURCE_DATE_EPOCH
fi

# Debian's hardening, as its own packages get it from dpkg-buildflags: checked
# buffer functions, a stack protector, and a read-only relocation table bound at
# load time. None of them touches the arithmetic, so the audio is the same bits.
# (Not dpkg-buildflags itself: its -Wdate-time warns on every use of __DATE__ in
# the framework, and its -O2 and -g would differ from every other build here.)
hardening="-D_FORTIFY_SOURCE=2 -fstack-protector-strong"
linking="-Wl,-z,relro -Wl,-z,now"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DORVANTA_BUILD_TESTS=OFF -DORVANTA_BUILD_SNAPSHOT=OFF \
    "-DCMAKE_C_FLAGS=$hardening" "-DCMAKE_CXX_FLAGS=$hardening" \
    "-DCMAKE_EXE_LINKER_FLAGS=$linking" "-DCMAKE_SHARED_LINKER_FLAGS=$linking" \
    "-DCMAKE_MODULE_LINKER_FLAGS=$linking" >/dev/null
# Two jobs: the build shares its machine.
ninja -C "$build" -j "${ORVANTA_JOBS:-2}" orvanta-package

# The newest: an older version's package may still lie beside it.
package="$(ls -t "$build"/package/*.deb 2>/dev/null | head -n 1)"
if [ -z "$package" ]; then
    echo "package.sh: cpack made no package in $build/package" >&2
    exit 1
fi

# Errors and warnings fail the script.
lintian --fail-on error,warning "$@" "$package"

echo "$package"

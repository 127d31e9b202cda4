#!/usr/bin/env bash
# Installs the Debian 12 packages that only the web build needs: emscripten, which
# compiles the chain to WebAssembly, and node-acorn, which Debian's emscripten
# loads from /usr/share/nodejs when the node on PATH is not Debian's own.
# Runs apt-get as root (through sudo when started as another user).
set -euo pipefail

packages=(emscripten node-acorn)

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done

if [ "${#missing[@]}" -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    as_root apt-get update -qq
    # A newer node already on the machine satisfies emscripten's dependency and stays.
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

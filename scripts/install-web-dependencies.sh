#!/usr/bin/env bash
# Installs the Debian 12 packages that only the web build needs: emscripten, which
# compiles the chain to WebAssembly, and node-acorn, which Debian's emscripten
# loads from /usr/share/nodejs when the node on PATH is not Debian's own.
# Runs apt-get as root (through sudo when started as another user).
set -euo pipefail

packages=(emscripten node-acorn)

# shellcheck source=apt-install-missing.sh
source "$(dirname "$0")/apt-install-missing.sh"
apt_install_missing "${packages[@]}"

#!/usr/bin/env bash
# Installs what the web page's tests need beyond the web build: Debian's
# Chromium, which the tests drive headless, and node with npm when the machine
# has none (Debian 12's node 18 is new enough), then the tests' npm packages
# exactly as web/package-lock.json pins them.
# Runs apt-get as root (through sudo when started as another user).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

packages=(chromium)
command -v node >/dev/null 2>&1 || packages+=(nodejs)
command -v npm >/dev/null 2>&1 || packages+=(npm)

# shellcheck source=apt-install-missing.sh
source "$(dirname "$0")/apt-install-missing.sh"
apt_install_missing "${packages[@]}"

npm ci --prefix "$root/web" --no-audit --no-fund --loglevel=error

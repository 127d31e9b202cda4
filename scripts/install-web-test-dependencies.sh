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
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

npm ci --prefix "$root/web" --no-audit --no-fund --loglevel=error

#!/usr/bin/env bash
# Builds Orvanta's web page (the chain compiled to WebAssembly) and serves it on
# this computer only, at http://127.0.0.1:8327/ (ORVANTA_WEB_PORT chooses
# another port). Ctrl+C stops it. The page needs nothing else from the network:
# open it in any current browser, drop a recording on it, and press Play.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
port="${ORVANTA_WEB_PORT:-8327}"

case "$port" in
    '' | *[!0-9]*) echo "ORVANTA_WEB_PORT must be a port number, not \"$port\"" >&2; exit 2 ;;
esac

"$root/scripts/web-build.sh"

if ! command -v python3 >/dev/null 2>&1; then
    echo "Installing: python3"
    if [ "$(id -u)" -eq 0 ]; then as_root=(); else as_root=(sudo); fi
    "${as_root[@]}" apt-get update -qq
    "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends python3 >/dev/null
fi

echo
echo "Orvanta's web page: http://127.0.0.1:$port/"
echo "(served from $root/web/page; your recordings stay in the browser; Ctrl+C stops the server)"
echo
# Bound to the loopback address: nobody else on the network can reach it.
exec python3 -m http.server "$port" --bind 127.0.0.1 --directory "$root/web/page"

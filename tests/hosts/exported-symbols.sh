#!/usr/bin/env bash
# Fails when a plug-in binary exports anything but its format's entry points:
# hosts resolve only those, and any other exported name can clash with a
# symbol of the host or of another plug-in.
# Usage: exported-symbols.sh BINARY ALLOWED_SYMBOL...
set -euo pipefail
binary="$1"
shift

exported="$(nm -D --defined-only --extern-only --format=posix "$binary" | awk '{ print $1 }' | sort -u)"
unexpected="$(comm -23 <(echo "$exported") <(printf '%s\n' "$@" | sort -u))"

if [ -n "$unexpected" ]; then
    echo "$binary exports more than its entry points:"
    echo "$unexpected" | c++filt | sed 's/^/  /'
    exit 1
fi

echo "$binary exports only: $(echo "$exported" | tr '\n' ' ')"

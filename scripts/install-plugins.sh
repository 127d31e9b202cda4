#!/usr/bin/env bash
# Copies the built LV2 and VST3 bundles into this user's plug-in folders.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
artefacts="${ORVANTA_BUILD_DIR:-$root/build}/Orvanta_artefacts/Release"

for bundle in "$artefacts/LV2/Orvanta.lv2" "$artefacts/VST3/Orvanta.vst3"; do
    [ -d "$bundle" ] || { echo "missing $bundle: run scripts/demo.sh first" >&2; exit 1; }
done

mkdir -p "$HOME/.lv2" "$HOME/.vst3"
rm -rf "$HOME/.lv2/Orvanta.lv2" "$HOME/.vst3/Orvanta.vst3"
cp -R "$artefacts/LV2/Orvanta.lv2" "$HOME/.lv2/"
cp -R "$artefacts/VST3/Orvanta.vst3" "$HOME/.vst3/"
echo "Installed into $HOME/.lv2/Orvanta.lv2 and $HOME/.vst3/Orvanta.vst3"

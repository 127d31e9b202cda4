#!/usr/bin/env bash
# From a fresh Debian 12 machine: installs what is missing, builds the plug-ins
# and the renderer, and renders the bundled voice sample through every mode.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${ORVANTA_BUILD_DIR:-$root/build}"
out="${ORVANTA_OUTPUT_DIR:-$root/out}"

"$root/scripts/install-dependencies.sh"
"$root/scripts/build.sh" Orvanta_All orvanta-render

mkdir -p "$out"
for mode in bypass Gentle Medium Powerful; do
    "$build/tools/render/orvanta-render" --mode "$mode" "$root/samples/voice-sample.flac" -o "$out/voice-sample-$mode.flac"
done

artefacts="$build/Orvanta_artefacts/Release"
cat <<MSG

Rendered the voice sample through every mode:
$(ls -1 "$out"/voice-sample-*.flac | sed 's/^/  /')

Built plug-ins:
  LV2        $artefacts/LV2/Orvanta.lv2
  VST3       $artefacts/VST3/Orvanta.vst3
  Standalone $artefacts/Standalone/Orvanta

Install them for this user with: scripts/install-plugins.sh
MSG

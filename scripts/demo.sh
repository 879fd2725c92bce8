#!/usr/bin/env bash
# Installs the dependencies, builds the plug-in and the command-line host, and
# renders the built-in demo through the built VST3 bundle.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh" "$root/build" OFF OFF ON OFF

out="$root/out/zunk_demo.wav"
mkdir -p "$root/out"
"$root/build/tools/zunkhost" --output "$out"
echo "Demo rendered through the ZUNK VST bundle: $out"

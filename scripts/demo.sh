#!/usr/bin/env bash
# Installs the dependencies, builds the plug-in and the command-line host, and
# renders the built-in demo through the built VST3 bundle.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

bash "$root/scripts/setup.sh"
# With the CLAP's sources at hand, the same build makes the CLAP as well (and
# the test command's build of this folder then has nothing to redo).
source "$root/scripts/clap-sources.sh"
bash "$root/scripts/build.sh" "$root/build" OFF OFF ON OFF OFF $(clap_options)

out="$root/out/zunk_demo.wav"
mkdir -p "$root/out"
"$root/build/tools/zunkhost" --output "$out"
echo "Demo rendered through the ZUNK VST bundle: $out"

picture="$root/out/zunk_editor.png"
if "$root/build/tools/zunkhost" --snapshot-editor "$picture" >/dev/null; then
    echo "Picture of the plug-in's window: $picture"
else
    echo "No picture of the plug-in's window (see the error above)"
fi

#!/usr/bin/env bash
# Validates the bundle's Turtle files with lv2_validate, which checks them with
# sord_validate against the installed LV2 schemas. Passes only with no
# errors, whatever the exit status.
# Usage: validate-turtle.sh <lv2_validate> <bundle folder>
set -uo pipefail

lv2_validate="$1"
bundle="$2"

# lv2_validate hands its arguments to sord_validate unquoted, so a path with a
# space in it (the bundle is "ZUNK VST.lv2") would fall apart: the files are
# named from inside the bundle instead.
cd "$bundle" || exit 1
files=(*.ttl)
echo "lv2_validate ${files[*]} (in $bundle)"

output="$("$lv2_validate" "${files[@]}" 2>&1)"
exit_status=$?
echo "$output"

for required in manifest.ttl dsp.ttl ui.ttl; do
    [ -f "$required" ] || { echo "FAILED: $required was not generated" >&2; exit 1; }
done

if [ "$exit_status" -ne 0 ]; then
    echo "FAILED: lv2_validate exited with $exit_status" >&2
    exit 1
fi

# sord_validate closes with "Found N errors among M files ...".
if grep -qE "^error:" <<<"$output" || ! grep -qE "^Found 0 errors " <<<"$output"; then
    echo "FAILED: lv2_validate reported errors" >&2
    exit 1
fi

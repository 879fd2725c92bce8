#!/usr/bin/env bash
# What lv2info prints about the plug-in found through LV2_PATH (set by the test
# to the build tree): its URI, two audio inputs and two audio outputs, the
# latency reported on a port designated lv2:latency, and the editor as an X11
# UI. The ten parameters are LV2 parameters (patch:writable), which lv2info
# does not print; zunk_lv2_tests reads them through lilv and holds them
# against the VST3's.
# Usage: check-lv2info.sh <lv2info> <plugin URI>
set -euo pipefail

lv2info="$1"
uri="$2"

if [ -z "${LV2_PATH:-}" ]; then
    echo "error: LV2_PATH is not set; the test must not look in the user's folders" >&2
    exit 1
fi

info="$("$lv2info" "$uri")"
echo "$info"
echo

status=0
fail() { echo "FAILED: $*" >&2; status=1; }

[ "$(head -n 1 <<<"$info")" = "$uri" ] || fail "the first line is not the plug-in's URI"

# Each port's block starts with "Port N:"; count the audio ports by direction.
read -r audio_in audio_out latency_port <<<"$(awk '
    /^\tPort [0-9]+:/ { port = $2; sub(":", "", port); input[port] = 0; audio[port] = 0 }
    /lv2core#InputPort/  { input[port] = 1 }
    /lv2core#AudioPort/  { audio[port] = 1 }
    /Designation: http:\/\/lv2plug.in\/ns\/lv2core#latency/ { latency = port }
    END {
        for (p in audio) if (audio[p]) { if (input[p]) i++; else o++ }
        print i + 0, o + 0, (latency == "" ? "none" : latency)
    }' <<<"$info")"

[ "$audio_in" -eq 2 ] || fail "$audio_in audio inputs, expected 2"
[ "$audio_out" -eq 2 ] || fail "$audio_out audio outputs, expected 2"
grep -qE "^\s*Has latency:\s+yes, reported by port $latency_port\$" <<<"$info" \
    || fail "the latency is not reported by the port designated lv2:latency ($latency_port)"
grep -qE "^\s+$uri:UI\$" <<<"$info" || fail "no UI <$uri:UI>"
grep -qE "Class:\s+http://lv2plug.in/ns/extensions/ui#X11UI" <<<"$info" || fail "the UI is not an X11 UI"
grep -qE "^\s*Bundle:\s+file://" <<<"$info" || fail "no bundle"

if [ "$status" -eq 0 ]; then
    echo "lv2info: 2 audio inputs, 2 audio outputs, latency on port $latency_port, X11 UI"
fi
exit "$status"

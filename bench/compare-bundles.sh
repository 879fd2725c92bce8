#!/usr/bin/env bash
# Compares the speed of two builds of the plug-in through the same host:
# runs `zunkhost --benchmark` on the bundle BEFORE, then on AFTER, and again,
# ROUNDS times each, alternating, and prints every run's median block and the
# ratio of the medians. This machine's speed drifts by a third within a
# minute, so only runs taken in turn on an otherwise idle machine compare.
#
# Usage: bench/compare-bundles.sh [options] BEFORE.vst3 AFTER.vst3 [-- zunkhost options...]
#   --host PATH      the zunkhost to drive both (default: build/tools/zunkhost)
#   --rounds N       runs per bundle (default 5, at least 5 for a figure)
#   --seconds S      seconds of noise per run (default 10)
# zunkhost options after `--` apply to every run (--block-size 64,
# --set zunk=1, ...); set ZR_ZUNK_EXACT_MATH=1 in the environment to compare
# the exact maths switch.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

host="$root/build/tools/zunkhost"
rounds=5
seconds=10
while [ $# -gt 0 ]; do
    case "$1" in
        --host) host="$2"; shift 2 ;;
        --rounds) rounds="$2"; shift 2 ;;
        --seconds) seconds="$2"; shift 2 ;;
        -h|--help) sed -n '2,15p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
        *) break ;;
    esac
done

if [ $# -lt 2 ]; then
    echo "usage: $0 [--host PATH] [--rounds N] [--seconds S] BEFORE.vst3 AFTER.vst3 [-- zunkhost options...]" >&2
    exit 2
fi
before="$1"
after="$2"
shift 2
[ "${1:-}" = "--" ] && shift
for bundle in "$before" "$after"; do
    [ -e "$bundle" ] || { echo "error: no bundle at $bundle" >&2; exit 2; }
done
[ -x "$host" ] || { echo "error: no host at $host" >&2; exit 2; }

# One run: prints its median block in microseconds.
median_of_run() { # <bundle>
    local out
    out="$("$host" --plugin "$1" --benchmark "$seconds" "${@:2}" 2>&1)" || { echo "$out" >&2; return 1; }
    echo "$out" | sed -nE 's/^Per block: +median ([0-9.]+) us.*/\1/p'
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

echo "before: $before"
echo "after:  $after"
echo "host:   $host; $rounds rounds of $seconds s each${*:+; options: $*}${ZR_ZUNK_EXACT_MATH:+; ZR_ZUNK_EXACT_MATH=$ZR_ZUNK_EXACT_MATH}"
b_runs=()
a_runs=()
for round in $(seq 1 "$rounds"); do
    b="$(median_of_run "$before" "$@")"
    a="$(median_of_run "$after" "$@")"
    [ -n "$b" ] && [ -n "$a" ] || { echo "error: a run printed no median block" >&2; exit 1; }
    b_runs+=("$b")
    a_runs+=("$a")
    printf 'round %d: before %8.2f us   after %8.2f us\n' "$round" "$b" "$a"
done
mb="$(printf '%s\n' "${b_runs[@]}" | median)"
ma="$(printf '%s\n' "${a_runs[@]}" | median)"
printf 'median block: before %.2f us, after %.2f us; after is %.3fx as fast as before\n' "$mb" "$ma" "$(awk -v b="$mb" -v a="$ma" 'BEGIN { print b / a }')"

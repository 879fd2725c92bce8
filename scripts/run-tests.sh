#!/usr/bin/env bash
# Runs the tests of one configured build directory with ctest and prints one
# line "<label>: N passed, N failed". A directory that holds no tests is an
# error, never a silent success.
# Usage: scripts/run-tests.sh <build-dir> <label> [extra ctest args...]
set -uo pipefail

if [ $# -lt 2 ]; then
    echo "usage: $0 <build-dir> <label> [ctest args...]" >&2
    exit 2
fi

build="$1"
label="$2"
shift 2
log="$(mktemp)"

# A test program that crashes leaves a core file where it ran (when the
# kernel writes cores to files, as Debian's default "core" pattern does), and
# the program and every thread's backtrace are printed below: a rare crash is then read once it happens,
# not chased in reruns.
ulimit -c unlimited 2>/dev/null || true
marker="$(mktemp)"
trap 'rm -f "$log" "$marker"' EXIT

ctest --test-dir "$build" --output-on-failure --no-tests=error "$@" 2>&1 | tee "$log"
status=${PIPESTATUS[0]}

while IFS= read -r core; do
    program="$(file -b "$core" | sed -nE "s/.*execfn: '([^']+)'.*/\1/p")"
    echo "core dump: $core (${program:-unknown program})"
    if [ -n "$program" ] && [ -x "$program" ] && command -v gdb >/dev/null; then
        gdb -batch -nx -ex "thread apply all bt 20" "$program" "$core" 2>/dev/null | grep -E '^(Thread|#)' | head -n 80
    fi
done < <(
    # Where the program ran: the build tree, or the temporary home folder each
    # test program makes itself (kept when it crashes).
    find "$build" -newer "$marker" -type f \( -name core -o -name 'core.[0-9]*' \) 2>/dev/null
    find "${TMPDIR:-/tmp}" -maxdepth 2 -newer "$marker" -type f -path '*/zunk-test-home-*' \( -name core -o -name 'core.[0-9]*' \) 2>/dev/null
)

if grep -q "No tests were found" "$log"; then
    echo "error: no tests found in $build; configure it with ZUNK_BUILD_TESTS=ON (scripts/test.sh does)" >&2
    exit 1
fi

# ctest closes with "NN% tests passed, F tests failed out of T".
summary="$(grep -E '[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1)"
if [ -z "$summary" ]; then
    echo "error: ctest in $build printed no summary (exit status $status)" >&2
    exit 1
fi

failed="$(echo "$summary" | sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/')"
total="$(echo "$summary" | sed -E 's/.* failed out of ([0-9]+).*/\1/')"
line="$label: $((total - failed)) passed, $failed failed"
echo "$line"
echo "$line" >> "${ZUNK_TEST_SUMMARY:-/dev/null}"

exit "$status"

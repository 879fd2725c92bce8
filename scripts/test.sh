#!/usr/bin/env bash
# Installs the dependencies, builds everything and runs every test: the unit,
# real-time and end-to-end tests, then the unit and concurrency tests again
# under ThreadSanitizer and under AddressSanitizer. Ends with one line per
# build and a total.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

bash "$root/scripts/setup.sh"

summary="$(mktemp)"
trap 'rm -f "$summary"' EXIT
export ZUNK_TEST_SUMMARY="$summary"

status=0
bash "$root/scripts/build.sh" "$root/build" ON ON ON OFF OFF
bash "$root/scripts/run-tests.sh" "$root/build" "normal build" -j 2 || status=1

bash "$root/scripts/build.sh" "$root/build-tsan" ON OFF OFF ON OFF
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
    bash "$root/scripts/run-tests.sh" "$root/build-tsan" "ThreadSanitizer build" || status=1

bash "$root/scripts/build.sh" "$root/build-asan" ON OFF OFF OFF ON
ASAN_OPTIONS="halt_on_error=1 detect_stack_use_after_return=1" \
    bash "$root/scripts/run-tests.sh" "$root/build-asan" "AddressSanitizer build" -j 2 || status=1

echo
echo "Test summary:"
cat "$summary"
passed=$(awk -F'[:,]' '{ split($2, p, " "); s += p[1] } END { print s + 0 }' "$summary")
failed=$(awk -F'[:,]' '{ split($3, f, " "); s += f[1] } END { print s + 0 }' "$summary")
runs=$(wc -l < "$summary")
if [ "$runs" -ne 3 ]; then
    echo "error: expected three test runs, $runs reported" >&2
    status=1
fi
echo "all: $passed passed, $failed failed"
exit "$status"

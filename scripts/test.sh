#!/usr/bin/env bash
# Installs the dependencies, builds everything and runs every test: the unit,
# real-time and end-to-end tests, then the concurrency tests again under
# ThreadSanitizer.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

bash "$root/scripts/setup.sh"

bash "$root/scripts/build.sh" "$root/build"
ctest --test-dir "$root/build" --output-on-failure -j 2

bash "$root/scripts/build.sh" "$root/build-tsan" -DZUNK_TSAN=ON -DZUNK_BUILD_HOST=OFF -DZUNK_BUILD_BENCH=OFF
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" ctest --test-dir "$root/build-tsan" --output-on-failure

#!/usr/bin/env bash
# Configures and builds the project.
# Usage: scripts/build.sh <build-dir> <tests ON|OFF> <bench ON|OFF> <host ON|OFF> <tsan ON|OFF> [asan ON|OFF]
# Every project option is stated on each call, so what a build directory holds
# never depends on which script configured it before.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

if [ $# -ne 5 ] && [ $# -ne 6 ]; then
    echo "usage: $0 <build-dir> <tests ON|OFF> <bench ON|OFF> <host ON|OFF> <tsan ON|OFF> [asan ON|OFF]" >&2
    exit 2
fi

build="$1"
jobs="${ZUNK_JOBS:-$(nproc)}"

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release \
    -DZUNK_BUILD_TESTS="$2" -DZUNK_BUILD_BENCH="$3" -DZUNK_BUILD_HOST="$4" -DZUNK_TSAN="$5" -DZUNK_ASAN="${6:-OFF}"
cmake --build "$build" -j "$jobs"

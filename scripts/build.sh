#!/usr/bin/env bash
# Configures and builds the project.
# Usage: scripts/build.sh <build-dir> <tests ON|OFF> <bench ON|OFF> <host ON|OFF> <tsan ON|OFF> [asan ON|OFF] [cmake args...]
# Every project option is stated on each call, so what a build directory holds
# never depends on which script configured it before. The JUCE used is the
# installed one unless the extra arguments name a source tree
# (-DZUNK_JUCE_SOURCE=<dir>); they may also name a toolchain file for a cross
# build (--toolchain <file>, on the first configure of a directory).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

if [ $# -lt 5 ]; then
    echo "usage: $0 <build-dir> <tests ON|OFF> <bench ON|OFF> <host ON|OFF> <tsan ON|OFF> [asan ON|OFF] [cmake args...]" >&2
    exit 2
fi

build="$1"
asan="${6:-OFF}"
jobs="${ZUNK_JOBS:-$(nproc)}"
extra=("${@:7}")

# Also read by the builds CMake starts on its own at configure time (JUCE
# 8's juceaide bootstrap), which would otherwise compile one file at a time.
export CMAKE_BUILD_PARALLEL_LEVEL="$jobs"

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release \
    -DZUNK_BUILD_TESTS="$2" -DZUNK_BUILD_BENCH="$3" -DZUNK_BUILD_HOST="$4" -DZUNK_TSAN="$5" -DZUNK_ASAN="$asan" \
    -DZUNK_JUCE_SOURCE= -DZUNK_CLAP_EXTENSIONS_SOURCE= -DZUNK_CLAP_INFO_EXECUTABLE= "${extra[@]}"
cmake --build "$build" -j "$jobs"

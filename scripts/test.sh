#!/usr/bin/env bash
# Installs the dependencies, builds everything and runs every test: the unit,
# real-time and end-to-end tests, then the unit and concurrency tests again
# under ThreadSanitizer and under AddressSanitizer (with UBSan, and the host
# fuzzer on the instrumented bundle), then the whole suite built
# with JUCE 8.0.6, and the arm64 cross build's tests under emulation. Ends
# with one line per build, the time each part took, and a total.
#
# Usage: scripts/test.sh [--quick]
#   --quick  only the normal build and its tests (unit, real-time,
#            end-to-end through the bundles): the everyday check while working.
#            Without it all five builds run, as CI does.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

quick=0
case "${1:-}" in
    "") ;;
    --quick) quick=1 ;;
    -h|--help) sed -n '2,12p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "usage: $0 [--quick]" >&2; exit 2 ;;
esac

bash "$root/scripts/setup.sh"

summary="$(mktemp)"
timings="$(mktemp)"
trap 'rm -f "$summary" "$timings"' EXIT
export ZUNK_TEST_SUMMARY="$summary"

status=0
expected_runs=0

# Runs one part (build and tests), says which it is as it starts and ends,
# and notes how long it took.
part_number=0
part() {
    local name="$1"
    shift
    local start=$SECONDS
    part_number=$((part_number + 1))
    expected_runs=$((expected_runs + 1))
    echo
    echo "==> [$part_number/$total_parts] $name: building and testing (started $(date +%H:%M:%S), $((SECONDS - run_start)) s into the run)"
    local result=passed
    "$@" || { status=1; result=FAILED; }
    echo "==> [$part_number/$total_parts] $name: $result after $((SECONDS - start)) s"
    echo "$name: $((SECONDS - start)) s" >> "$timings"
}
run_start=$SECONDS

normal_build() {
    local info
    info="$(clap_info_option "$root/build-third-party/clap-info-build")"
    bash "$root/scripts/build.sh" "$root/build" ON ON ON OFF OFF $(clap_options) $info &&
    bash "$root/scripts/run-tests.sh" "$root/build" "normal build" -j 2
}

# The two sweeps of the vector maths against the C library run one thread
# over millions of values: nothing for ThreadSanitizer to see, and two of its
# slowest minutes. They run in every other build.
tsan_build() {
    bash "$root/scripts/build.sh" "$root/build-tsan" ON OFF OFF ON OFF &&
    TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
        bash "$root/scripts/run-tests.sh" "$root/build-tsan" "ThreadSanitizer build" -j 2 \
            -E 'SimdKernels\.(TanhRunMatchesTheCLibrary|ExpLogRunsStayWithinOneUlpOfTheCLibrary)'
}

# With the host library, for the host fuzzer on the instrumented bundle.
asan_build() {
    bash "$root/scripts/build.sh" "$root/build-asan" ON OFF ON OFF ON &&
    ASAN_OPTIONS="halt_on_error=1 detect_stack_use_after_return=1" \
        bash "$root/scripts/run-tests.sh" "$root/build-asan" "AddressSanitizer build" -j 2
}

# JUCE 8.0.6: a source tree named by ZUNK_JUCE8_SOURCE, or the copy of the
# published tag that sits beside this repository (unpacked into the build
# folder, never into the sources).
juce8_source="${ZUNK_JUCE8_SOURCE:-}"
juce8_archive="$(dirname "$root")/shared/third_party/JUCE-8.0.6.tar.gz"
if [ "$quick" = 0 ] && [ -z "$juce8_source" ] && [ -f "$juce8_archive" ]; then
    juce8_source="$root/build-third-party/JUCE-8.0.6"
    if [ ! -f "$juce8_source/.unpacked" ]; then
        rm -rf "$juce8_source"
        mkdir -p "$root/build-third-party"
        tar -xzf "$juce8_archive" -C "$root/build-third-party"
        touch "$juce8_source/.unpacked"
    fi
fi

# The CLAP's sources (clap-juce-extensions, clap-info), as the demo finds them.
source "$root/scripts/clap-sources.sh"
if [ -z "$clap_source" ]; then
    echo "CLAP: skipped: no clap-juce-extensions tree; set ZUNK_CLAP_EXTENSIONS_SOURCE=<dir> to build and test the CLAP"
fi

# clap-info for the given build's processor: prints the -D option that names
# it (nothing without its sources or when it does not build).
clap_info_option() { # <build folder> [cmake args...]
    [ -n "$clap_source" ] && [ -n "$clap_info_source" ] || return 0
    local dir="$1"
    shift
    if cmake -S "$clap_info_source" -B "$dir" -DCMAKE_BUILD_TYPE=Release "$@" >"$dir.log" 2>&1 &&
        cmake --build "$dir" -j "${ZUNK_JOBS:-$(nproc)}" >>"$dir.log" 2>&1; then
        echo "-DZUNK_CLAP_INFO_EXECUTABLE=$dir/clap-info"
    else
        echo "clap-info did not build (see $dir.log); the CLAP is checked without it" >&2
    fi
}

juce8_build() {
    local info
    info="$(clap_info_option "$root/build-third-party/clap-info-build")"
    bash "$root/scripts/build.sh" "$root/build-juce8" ON OFF ON OFF OFF "-DZUNK_JUCE_SOURCE=$juce8_source" $(clap_options) $info &&
    bash "$root/scripts/run-tests.sh" "$root/build-juce8" "JUCE 8.0.6 build" -j 2
}

# The arm64 build (JUCE 8.0.6, the platform the plug-in is made for): the
# VST3 and LV2 bundles and the library's tests, cross-built and run under
# qemu-aarch64. The soak (a long run of the whole chain) stays with the
# native builds. The golden render hashes hold here too: arm64 renders the
# very bits of x86-64.
arm64_build() {
    local info
    info="$(clap_info_option "$root/build-third-party/clap-info-arm64" --toolchain "$root/cmake/toolchains/aarch64-linux-gnu.cmake")"
    bash "$root/scripts/build.sh" "$root/build-arm64" ON OFF OFF OFF OFF "-DZUNK_JUCE_SOURCE=$juce8_source" \
        --toolchain "$root/cmake/toolchains/aarch64-linux-gnu.cmake" $(clap_options) $info &&
    bash "$root/scripts/run-tests.sh" "$root/build-arm64" "arm64 (emulated)" -j 2 -LE soak
}

if [ "$quick" = 1 ]; then
    total_parts=1
elif [ -z "$juce8_source" ]; then
    total_parts=3
elif [ "$(dpkg --print-architecture)" = amd64 ]; then
    total_parts=5
else
    total_parts=4
fi

part "normal build" normal_build
if [ "$quick" = 1 ]; then
    echo "(--quick: the ThreadSanitizer, AddressSanitizer, JUCE 8.0.6 and arm64 builds were not run)" | tee -a "$timings"
else
part "ThreadSanitizer build" tsan_build
part "AddressSanitizer build" asan_build

if [ -n "$juce8_source" ]; then
    part "JUCE 8.0.6 build" juce8_build
    if [ "$(dpkg --print-architecture)" = amd64 ]; then
        part "arm64 (emulated)" arm64_build
    else
        echo "arm64 (emulated): skipped: the cross build runs on amd64 machines only" | tee -a "$timings"
    fi
else
    echo "JUCE 8.0.6 build and arm64 (emulated): skipped: no JUCE 8.0.6 tree; set ZUNK_JUCE8_SOURCE=<dir> to a checkout of JUCE's tag 8.0.6 to run them" | tee -a "$timings"
fi
fi

echo
echo "Time per part:"
cat "$timings"
echo
echo "Test summary:"
cat "$summary"
passed=$(awk -F'[:,]' '{ split($2, p, " "); s += p[1] } END { print s + 0 }' "$summary")
failed=$(awk -F'[:,]' '{ split($3, f, " "); s += f[1] } END { print s + 0 }' "$summary")
runs=$(wc -l < "$summary")
if [ "$runs" -ne "$expected_runs" ]; then
    echo "error: expected $expected_runs test runs, $runs reported" >&2
    status=1
fi
echo "total time: $((SECONDS - run_start)) s"
echo "all: $passed passed, $failed failed"
exit "$status"

#!/usr/bin/env bash
# Installs everything the build and the tests need on Debian 12.
set -euo pipefail

packages=(
    build-essential cmake pkg-config
    juce-modules-source
    libgtest-dev libbenchmark-dev
    # The picture of the plug-in's window: zunkhost reads it back from X
    # (libX11), clicks in it to open its menus (libXtst) and, on a machine
    # without a screen, draws it on Xvfb.
    libx11-dev libxtst-dev xvfb
    # The LV2 bundle is checked by the LV2 world's own tools: lv2_validate
    # (lv2-dev, which runs sord_validate from sordi), lv2info and lv2apply.
    lv2-dev sordi lilv-utils
    # The tests host the LV2 bundle themselves through lilv as well.
    liblilv-dev
    # Unpacks the JUCE 8.0.6 source tree for the second JUCE build.
    tar gzip
    # A test program that crashes: its core is named (file) and its
    # backtrace printed (gdb) in the test log.
    file gdb
)

# The arm64 build: Debian's cross toolchain and the arm64 libraries the
# plug-in and its tests link (multiarch), run under user-mode emulation.
cross_packages=(
    crossbuild-essential-arm64 qemu-user
    libc6:arm64 libstdc++6:arm64
    libfreetype-dev:arm64 libfontconfig-dev:arm64 libgtest-dev:arm64
)
if [ "$(dpkg --print-architecture)" = amd64 ]; then
    packages+=("${cross_packages[@]}")
fi

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
fi

echo "Installing: ${missing[*]}"
case " ${missing[*]}" in
    *:arm64*) dpkg --print-foreign-architectures | grep -qx arm64 || $sudo dpkg --add-architecture arm64 ;;
esac
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"

#!/usr/bin/env bash
# Installs everything the build and the tests need on Debian 12.
set -euo pipefail

packages=(
    build-essential cmake pkg-config
    juce-modules-source
    libgtest-dev libbenchmark-dev
    # The picture of the plug-in's window: zunkhost reads it back from X
    # (libX11) and, on a machine without a screen, draws it on Xvfb.
    libx11-dev xvfb
    # The LV2 bundle is checked by the LV2 world's own tools: lv2_validate
    # (lv2-dev, which runs sord_validate from sordi), lv2info and lv2apply.
    lv2-dev sordi lilv-utils
    # The tests host the LV2 bundle themselves through lilv as well.
    liblilv-dev
)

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
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"

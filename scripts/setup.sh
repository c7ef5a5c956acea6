#!/usr/bin/env bash
# Installs the exact Debian packages this project builds and tests with.
# Non-interactive and idempotent; runs apt-get only when something is missing.
set -euo pipefail

packages=(
    # build
    cmake ninja-build g++ pkg-config python3 ccache
    juce-modules-source
    libgtest-dev libgmock-dev libbenchmark-dev
    # instrumented trees and fuzzing (clang with its sanitizer and libFuzzer runtimes)
    clang lld libclang-rt-14-dev
    # on-screen tests and screenshots
    xvfb xauth imagemagick
    # plug-in inspection: LV2 metadata check (lv2_validate needs sord_validate) and lilv for the LV2 tests
    lilv-utils lv2-dev sordi liblilv-dev
    # Windows cross-build and its tests
    g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine64
    # packaging
    dpkg-dev file zip unzip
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

export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"

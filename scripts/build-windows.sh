#!/usr/bin/env bash
# Cross-builds the Windows x86-64 VST3 with MinGW-w64 and makes what a Windows user installs: the
# setup program (BUILD_DIR/Vorrel-<version>-win64-setup.exe, made with NSIS) and the VST3 bundle as
# a zip (BUILD_DIR/Vorrel-<version>-win64-vst3.zip).
#
#   scripts/build-windows.sh [BUILD_DIR] [--with-probe]
#
# BUILD_DIR defaults to build-win. The static image libraries are built once into
# $VORREL_WINDOWS_DEPS (default ~/.cache/vorrel/mingw-deps) and reused. --with-probe also builds
# the test programs that tests/windows runs under Wine.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

build_dir="build-win"
probe=OFF
for arg in "$@"; do
    case "$arg" in
        --with-probe) probe=ON ;;
        *) build_dir="$arg" ;;
    esac
done

deps="${VORREL_WINDOWS_DEPS:-$HOME/.cache/vorrel/mingw-deps}"
jobs="${VORREL_JOBS:-$(( $(nproc) < 8 ? $(nproc) : 8 ))}"
juce_dir="${VORREL_JUCE_DIR:-/usr/lib/x86_64-linux-gnu/cmake/JUCE-7.0.5}"

if ! command -v makensis >/dev/null || ! command -v convert >/dev/null; then
    echo "build-windows.sh: the installer needs makensis and ImageMagick's convert (Debian packages nsis and" \
         "imagemagick; scripts/setup.sh installs them)" >&2
    exit 1
fi

bash "$root/scripts/build-windows-deps.sh" "$deps"

cmake -S "$root" -B "$build_dir" -G Ninja \
    -DCMAKE_BUILD_TYPE=Release \
    "-DCMAKE_TOOLCHAIN_FILE=$root/cmake/toolchains/mingw-w64-x86_64.cmake" \
    "-DJUCE_DIR=$juce_dir" \
    "-DVORREL_WINDOWS_DEPS=$deps" \
    -DVORREL_BUILD_TESTS=OFF -DVORREL_BUILD_BENCH=OFF \
    "-DVORREL_BUILD_WINDOWS_PROBE=$probe"

targets=(vorrel_vst3 vorrel_vst3_zip vorrel_installer)
[ "$probe" = ON ] && targets+=(vorrel_vst3_probe vorrel_maths_probe vorrel_hold_library vorrel_click_through)
cmake --build "$build_dir" --parallel "$jobs" --target "${targets[@]}"

ls "$build_dir"/Vorrel-*-win64-setup.exe "$build_dir"/Vorrel-*-win64-vst3.zip

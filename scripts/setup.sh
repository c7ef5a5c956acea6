#!/usr/bin/env bash
# Installs the exact Debian packages this project needs, in two sets:
#
#   scripts/setup.sh product   building and installing the product (what scripts/run.sh needs)
#   scripts/setup.sh [all]     that and everything the tests, benchmarks, instrumented trees and
#                              the Windows build need (what scripts/test.sh needs)
#
# Non-interactive and idempotent; runs apt-get only when something is missing.
set -euo pipefail

product_packages=(
    # build: the compiler, CMake and Ninja; JUCE brings its X11, ALSA, freetype, GL, png and jpeg
    # development packages; pkg-config finds those; Python mends the LV2 bundle's metadata
    cmake ninja-build g++ pkg-config python3
    juce-modules-source
    # the skin decoder calls libpng directly (JUCE pulls it in too)
    libpng-dev
)

test_packages=(
    # build speed (a shared compiler cache) and the test and benchmark frameworks
    ccache libgtest-dev libgmock-dev libbenchmark-dev
    # instrumented trees and fuzzing (clang with its sanitizer and libFuzzer runtimes)
    clang lld libclang-rt-14-dev
    # on-screen tests and screenshots; ImageMagick also makes the Windows installer's icon and pictures
    xvfb xauth imagemagick
    # plug-in inspection: LV2 metadata check (lv2_validate needs sord_validate) and lilv for the LV2 tests
    lilv-utils lv2-dev sordi liblilv-dev
    # the open plug-in chain the side-by-side benchmark measures against (LV2)
    calf-plugins dragonfly-reverb-lv2
    # Windows cross-build, its installer and their tests
    g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine64 nsis
    # packaging
    dpkg-dev file zip unzip
    # the value-text tests run under a decimal-comma locale (generated below)
    locales
)

case "${1:-all}" in
    product) packages=("${product_packages[@]}") ;;
    all) packages=("${product_packages[@]}" "${test_packages[@]}") ;;
    *)
        echo "usage: scripts/setup.sh [product|all]" >&2
        exit 2
        ;;
esac

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

sudo=""
if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
fi

if [ ${#missing[@]} -gt 0 ]; then
    export DEBIAN_FRONTEND=noninteractive
    $sudo apt-get update -qq
    $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

[ "${1:-all}" = product ] && exit 0

# One locale whose numbers use a decimal comma, as many hosts' users have.
test_locale="de_DE.UTF-8"
if ! locale -a 2>/dev/null | grep -qix "de_DE.utf8"; then
    if grep -q "^# *$test_locale UTF-8" /etc/locale.gen; then
        $sudo sed -i "s/^# *\($test_locale UTF-8\)/\1/" /etc/locale.gen
    elif ! grep -q "^$test_locale UTF-8" /etc/locale.gen; then
        echo "$test_locale UTF-8" | $sudo tee -a /etc/locale.gen >/dev/null
    fi
    $sudo locale-gen >/dev/null
fi

#!/usr/bin/env bash
# Cross-builds the static image libraries the Windows build of JUCE links against (Debian ships
# none for MinGW): libpng and libjpeg-turbo from Debian's own source packages, fetched through a
# private deb-src list so the system's apt configuration is left alone.
#
#   scripts/build-windows-deps.sh [PREFIX]
#
# PREFIX defaults to $VORREL_WINDOWS_DEPS or ~/.cache/vorrel/mingw-deps. Idempotent: a prefix that
# already holds both libraries is left as it is (delete it to rebuild).
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
toolchain="$here/../cmake/toolchains/mingw-w64-x86_64.cmake"
prefix="${1:-${VORREL_WINDOWS_DEPS:-$HOME/.cache/vorrel/mingw-deps}}"
jobs="${VORREL_JOBS:-$(( $(nproc) < 8 ? $(nproc) : 8 ))}"
png_upstream="1.6.39"
jpeg_upstream="2.1.5"

if [ -f "$prefix/lib/libpng16.a" ] && [ -f "$prefix/lib/libjpeg.a" ] && [ -f "$prefix/include/jpegint.h" ]; then
    echo "Windows dependencies already in $prefix"
    exit 0
fi

mkdir -p "$prefix"
prefix="$(cd "$prefix" && pwd)"
work="$prefix/.work"
rm -rf "$work"
mkdir -p "$work/apt/lists/partial" "$work/apt/cache/archives/partial" "$work/src"

# A private apt set-up that knows only the deb-src entry of this release.
codename="$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")"
cat > "$work/apt/sources.list" <<LIST
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian $codename main
LIST
apt_opts=(
    -o "Dir::Etc::SourceList=$work/apt/sources.list"
    -o "Dir::Etc::SourceParts=/dev/null"
    -o "Dir::State::Lists=$work/apt/lists"
    -o "Dir::Cache=$work/apt/cache"
    -o "Debug::NoLocking=1"
)
apt-get "${apt_opts[@]}" -qq update
(cd "$work/src" && apt-get "${apt_opts[@]}" -qq source libpng1.6 libjpeg-turbo)

png_src="$work/src/libpng1.6-$png_upstream"
jpeg_src="$work/src/libjpeg-turbo-$jpeg_upstream"
for dir in "$png_src" "$jpeg_src"; do
    [ -d "$dir" ] || { echo "expected source tree $dir is missing" >&2; ls "$work/src" >&2; exit 1; }
done

common=(-G Ninja -DCMAKE_BUILD_TYPE=Release "-DCMAKE_TOOLCHAIN_FILE=$toolchain"
        "-DCMAKE_INSTALL_PREFIX=$prefix" -DCMAKE_POSITION_INDEPENDENT_CODE=ON)

cmake -S "$png_src" -B "$work/build-png" "${common[@]}" \
    -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF -DSKIP_INSTALL_PROGRAMS=ON \
    -DZLIB_INCLUDE_DIR=/usr/x86_64-w64-mingw32/include -DZLIB_LIBRARY=/usr/x86_64-w64-mingw32/lib/libz.a
cmake --build "$work/build-png" --parallel "$jobs"
cmake --install "$work/build-png"

cmake -S "$jpeg_src" -B "$work/build-jpeg" "${common[@]}" \
    -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF -DWITH_SIMD=OFF
cmake --build "$work/build-jpeg" --parallel "$jobs"
cmake --install "$work/build-jpeg"

# JUCE's loader includes jpegint.h beside jpeglib.h, and its own Windows headers already define
# `boolean`, so the guard that would skip the library's typedef under rpcndr.h must go.
cp "$jpeg_src/jpegint.h" "$prefix/include/"
sed -i '/__RPCNDR_H__/,/#endif/{/__RPCNDR_H__/d;/#endif/d}' "$prefix/include/jconfig.h"

rm -rf "$work"
echo "Windows dependencies built into $prefix"

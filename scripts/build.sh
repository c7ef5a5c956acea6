#!/usr/bin/env bash
# Configures build/ and builds everything in it (plug-ins, renderer, tests, benchmarks), or only
# the targets named. With --product it sets up only the packages the product needs, and a new tree
# is configured without the tests and benchmarks (a tree scripts/test.sh configured keeps them).
#   scripts/build.sh [--product] [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."

set_name=all
if [ "${1:-}" = --product ]; then
    set_name=product
    shift
fi
bash scripts/setup.sh "$set_name"

build_dir="${VORREL_BUILD_DIR:-build}"
configure=(-DCMAKE_BUILD_TYPE=Release)
if [ "$set_name" = all ]; then
    configure+=(-DVORREL_BUILD_TESTS=ON -DVORREL_BUILD_BENCH=ON)
elif [ ! -f "$build_dir/CMakeCache.txt" ]; then
    configure+=(-DVORREL_BUILD_TESTS=OFF -DVORREL_BUILD_BENCH=OFF)
fi
cmake -S . -B "$build_dir" -G Ninja "${configure[@]}"
targets=()
[ $# -gt 0 ] && targets=(--target "$@")
cmake --build "$build_dir" --parallel "${VORREL_JOBS:-$(nproc)}" "${targets[@]}"

#!/usr/bin/env bash
# Configures build/ and builds everything in it (plug-ins, renderer, tests, benchmarks), or only
# the targets named:  scripts/build.sh [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

build_dir="${VORREL_BUILD_DIR:-build}"
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release
targets=()
[ $# -gt 0 ] && targets=(--target "$@")
cmake --build "$build_dir" --parallel "${VORREL_JOBS:-$(nproc)}" "${targets[@]}"

#!/usr/bin/env bash
# Configures and builds everything (plug-ins, renderer, tests, benchmarks) into build/.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

build_dir="${VORREL_BUILD_DIR:-build}"
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$build_dir" --parallel "${VORREL_JOBS:-$(nproc)}"

#!/usr/bin/env bash
# Sets up the machine, builds everything and runs every test suite.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/build.sh

build_dir="${VORREL_BUILD_DIR:-build}"
ctest --test-dir "$build_dir" --output-on-failure --parallel "${VORREL_JOBS:-$(nproc)}"

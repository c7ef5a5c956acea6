#!/usr/bin/env bash
# The long soak: SECONDS of audio (default 600) rendered offline under random block sizes,
# automation, switching and MIDI learn traffic, then the tail rung out. The default test suite
# runs a 25-second version of the same program.
#   scripts/soak.sh [SECONDS] [SEED]
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-600}"
seed="${2:-1}"
build_dir="${VORREL_BUILD_DIR:-build}"

if [ ! -f "$build_dir/build.ninja" ]; then
    cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release
fi
cmake --build "$build_dir" --target vorrel_soak --parallel "${VORREL_JOBS:-$(nproc)}"
"$build_dir/tests/soak/vorrel_soak" --seconds "$seconds" --seed "$seed"

#!/usr/bin/env bash
# The long local fuzzing run: builds the clang tree with the sanitizers and the fuzz targets if
# needed, runs each target for the given seconds on a copy of its committed corpus, and prints the
# executions per target. Findings land in the work folder as crash-*, leak-*, timeout-* files.
#
#   scripts/fuzz.sh [seconds-per-target]        (default 600)
#   VORREL_FUZZ_TARGETS="state_blob midi_learn" scripts/fuzz.sh 60
#   VORREL_FUZZ_PARALLEL=1 runs the targets one after another instead of side by side.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-600}"
build_dir="${VORREL_ASAN_BUILD_DIR:-build-asan}"
targets="${VORREL_FUZZ_TARGETS:-state_blob preset_file factory_list midi_learn process_block skin_picture}"
work="${VORREL_FUZZ_WORK:-$build_dir/fuzz-run}"
parallel="${VORREL_FUZZ_PARALLEL:-0}"

declare -A dictionary=([state_blob]=xml.dict [preset_file]=xml.dict [factory_list]=json.dict [skin_picture]=png.dict)

if [[ ! -f "$build_dir/build.ninja" ]]; then
    CC=clang CXX=clang++ cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DVORREL_SANITIZERS="address;undefined" -DVORREL_FUZZ=ON \
        -DVORREL_BUILD_TSAN_TESTS=OFF -DVORREL_BUILD_BENCH=OFF
fi
ninja --quiet -C "$build_dir" -j"${VORREL_JOBS:-6}" $(for t in $targets; do echo "vorrel_fuzz_$t"; done)

rm -rf "$work"
mkdir -p "$work"

run_target() {
    local target="$1"
    local corpus="$work/corpus/$target"
    mkdir -p "$corpus"
    cp -R "tests/fuzz/corpus/$target/." "$corpus"

    local options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
        -artifact_prefix="$work/$target-")
    if [[ -n "${dictionary[$target]:-}" ]]; then
        options+=(-dict="tests/fuzz/dictionaries/${dictionary[$target]}")
    fi
    "$build_dir/tests/fuzz/vorrel_fuzz_$target" "${options[@]}" "$corpus" >"$work/$target.log" 2>&1
}

declare -A status
if [[ "$parallel" == 1 ]]; then
    for target in $targets; do
        run_target "$target" && status[$target]=0 || status[$target]=$?
    done
else
    declare -A pid
    for target in $targets; do
        run_target "$target" &
        pid[$target]=$!
    done
    for target in $targets; do
        wait "${pid[$target]}" && status[$target]=0 || status[$target]=$?
    done
fi

failed=0
printf '%-14s %12s %8s %10s  %s\n' target executions seconds exec/s result
for target in $targets; do
    log="$work/$target.log"
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    took=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$log" | tail -n 1)
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n 1)
    if [[ "${status[$target]}" == 0 ]]; then
        result=ok
    else
        result="FAILED (exit ${status[$target]}, see $log)"
        failed=1
    fi
    printf '%-14s %12s %8s %10s  %s\n' "$target" "${runs:-?}" "${took:-?}" "${rate:-?}" "$result"
done
exit "$failed"

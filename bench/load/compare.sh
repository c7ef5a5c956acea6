#!/usr/bin/env bash
# Two VST3 bundles side by side through the load benchmark: each run is a whole host process,
# measured by /usr/bin/time (wall time and peak resident memory), the bundles alternating. Prints,
# per bundle, the fastest of the runs and the largest peak, without a window and with one opened
# and closed, pinned to one core and on all cores.
#
#   bench/load/compare.sh BUILD_DIR BUNDLE_A BUNDLE_B [RUNS]     (RUNS defaults to 5)
#   VORREL_CORE=5 picks the core of the pinned runs (default 3).
set -euo pipefail

bench="$1/bench/load/vorrel_load_bench"
bundles=("$2" "$3")
runs="${4:-5}"
core="${VORREL_CORE:-3}"
measured="$(mktemp)"
trap 'rm -f "$measured"' EXIT

# Prints "seconds kilobytes" of one run.
measure() {
    /usr/bin/time -o "$measured" -f "%e %M" "$@" >/dev/null 2>&1
    cat "$measured"
}

printf "%-12s %-9s %-50s %10s %12s\n" mode cores bundle "fastest s" "peak MB"
for window in "" --window; do
    for pinning in "taskset -c $core" ""; do
        declare -A fastest=() peak=()
        for ((run = 0; run < runs; ++run)); do
            for bundle in "${bundles[@]}"; do
                read -r seconds kilobytes < <(measure $pinning "$bench" "$bundle" $window)
                if [[ -z "${fastest[$bundle]:-}" ]] || awk "BEGIN{exit !($seconds < ${fastest[$bundle]})}"; then
                    fastest[$bundle]=$seconds
                fi
                if [[ -z "${peak[$bundle]:-}" ]] || ((kilobytes > ${peak[$bundle]})); then
                    peak[$bundle]=$kilobytes
                fi
            done
        done
        for bundle in "${bundles[@]}"; do
            cores=all
            [[ -n "$pinning" ]] && cores="one ($core)"
            printf "%-12s %-9s %-50s %10s %12.1f\n" "${window:-no window}" "$cores" \
                "$bundle" "${fastest[$bundle]}" "$(awk "BEGIN{print ${peak[$bundle]} / 1024}")"
        done
        unset fastest peak
    done
done

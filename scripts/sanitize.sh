#!/usr/bin/env bash
# Builds instrumented trees beside build/ and runs the tests there:
#   build-asan  AddressSanitizer + UndefinedBehaviorSanitizer (LeakSanitizer at exit), with the
#               libFuzzer hooks, running the whole ctest suite except the Windows cross build;
#   build-tsan  ThreadSanitizer, running the tests labelled `threads` and the host tests (the
#               plug-in runs a message thread of its own beside the host's).
# Usage: scripts/sanitize.sh [--asan-only | --tsan-only] [--ci]
#   --ci  lean for a small CI machine: all cores, and only the targets the runs need.
# Any sanitizer report ends the program that made it, so the test fails. VORREL_JOBS overrides
# the parallel jobs of both build and ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$(pwd)

run_asan=1
run_tsan=1
ci=0
for arg in "$@"; do
    case "$arg" in
        --asan-only) run_tsan=0 ;;
        --tsan-only) run_asan=0 ;;
        --ci) ci=1 ;;
        -h | --help)
            awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "$0"
            exit 0
            ;;
        *)
            echo "sanitize.sh: unknown option $arg (see --help)" >&2
            exit 2
            ;;
    esac
done
if [ "$run_asan" -eq 0 ] && [ "$run_tsan" -eq 0 ]; then
    echo "sanitize.sh: --asan-only and --tsan-only exclude each other" >&2
    exit 2
fi

if [ "$ci" -eq 1 ]; then
    jobs=${VORREL_JOBS:-$(nproc)}
else
    jobs=${VORREL_JOBS:-6}
fi

bash scripts/setup.sh

supp="$source_dir/tests/sanitizers"
export ASAN_OPTIONS="halt_on_error=1:abort_on_error=1:detect_leaks=1:print_stacktrace=1:check_initialization_order=1:strict_init_order=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="halt_on_error=1:abort_on_error=1:print_stacktrace=1"
export LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0"
export TSAN_OPTIONS="halt_on_error=1:abort_on_error=1:second_deadlock_stack=1:suppressions=$supp/tsan.supp:print_suppressions=0"

# ThreadSanitizer needs the fixed memory layout it was built for; kernels that randomise
# mappings more widely than it expects break it, so its runs go without address randomisation.
no_aslr=()
if command -v setarch >/dev/null; then
    no_aslr=(setarch "$(uname -m)" -R)
fi

configure()
{
    local dir=$1
    shift
    CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DVORREL_BUILD_BENCH=OFF "$@"
}

summary=()
status=0

step()
{
    local name=$1
    shift
    local start=$SECONDS
    echo "== $name"
    if "$@"; then
        summary+=("$name: ok in $((SECONDS - start)) s")
    else
        summary+=("$name: FAILED after $((SECONDS - start)) s")
        status=1
        return 1
    fi
}

if [ "$run_asan" -eq 1 ]; then
    # Excluded: the label `windows`. Its tests cross-build an uninstrumented MinGW tree of their
    # own and run it under Wine; nothing of it is instrumented, and build/ runs it already.
    asan_configure=(-DVORREL_SANITIZERS="address;undefined" -DVORREL_FUZZ=ON -DVORREL_BUILD_TSAN_TESTS=OFF)
    if [ "$ci" -eq 1 ]; then
        asan_configure+=(-DVORREL_WINDOWS_TESTS=OFF)
    fi
    if step "build-asan configure" configure build-asan "${asan_configure[@]}" &&
        step "build-asan build" cmake --build build-asan --parallel "$jobs"; then
        step "build-asan tests" ctest --test-dir build-asan --output-on-failure --parallel "$jobs" \
            --label-exclude windows || true
    fi
fi

if [ "$run_tsan" -eq 1 ]; then
    # Only what these tests need: the unit and host test programs (the host tests load the
    # instrumented VST3) and the MIDI learn race suite.
    if step "build-tsan configure" configure build-tsan -DVORREL_SANITIZERS=thread -DVORREL_FUZZ=OFF \
        -DVORREL_BUILD_TSAN_TESTS=ON -DVORREL_WINDOWS_TESTS=OFF &&
        step "build-tsan build" cmake --build build-tsan --parallel "$jobs" \
            --target vorrel_tests vorrel_host_tests vorrel_tsan_tests; then
        step "build-tsan tests" "${no_aslr[@]}" ctest --test-dir build-tsan --output-on-failure \
            --parallel "$jobs" --label-regex "threads|host" || true
    fi
fi

echo
printf '%s\n' "${summary[@]}"
exit "$status"

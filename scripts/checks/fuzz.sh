#!/bin/sh
# Builds the two libFuzzer targets (the C interface, Debug.ini) with clang,
# AddressSanitizer and UndefinedBehaviorSanitizer (preset fuzz) into
# build/fuzz (or $RVQLOG_FUZZ_BUILD), and runs both at once for
# RVQLOG_FUZZ_SECONDS seconds (60) each, starting from fuzz/corpus/<target>/.
# The repository's corpus is only read: new inputs, crash files and the
# fuzzers' sandboxes stay in the build directory's work/. Prints one FIGURE
# line per target; fails on any crash or broken promise. RVQLOG_JOBS sets
# the build jobs.
set -e
cd "$(dirname "$0")/../.."
root=$PWD
build=${RVQLOG_FUZZ_BUILD:-$root/build/fuzz}
seconds=${RVQLOG_FUZZ_SECONDS:-60}
cmake --preset fuzz -B "$build" >/dev/null
cmake --build "$build" -j"${RVQLOG_JOBS:-$(nproc)}" --target fuzz_api fuzz_config

# The fuzzers change into their sandbox, so every path given is absolute.
start() {
    target=$1
    shift
    work=$build/work/$target
    rm -rf "$work/sandbox" "$work/crashes"
    mkdir -p "$work/corpus" "$work/crashes"
    RVQLOG_FUZZ_DIR="$work/sandbox" \
    ASAN_OPTIONS=halt_on_error=1:detect_leaks=1 \
    UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
        "$build/fuzz/fuzz_$target" "$work/corpus" "$root/fuzz/corpus/$target" "$@" \
        -max_total_time="$seconds" -timeout=30 -report_slow_units=30 -print_final_stats=1 \
        -artifact_prefix="$work/crashes/" >"$work/output.log" 2>&1
}

report() {
    target=$1
    status=$2
    work=$build/work/$target
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/output.log")
    # libFuzzer also keeps "slow-unit-" files there, which are no failure.
    crashes=$(find "$work/crashes" -type f \( -name 'crash-*' -o -name 'leak-*' \
        -o -name 'timeout-*' -o -name 'oom-*' \) | wc -l)
    inputs=$(find "$work/corpus" "$root/fuzz/corpus/$target" -type f | wc -l)
    echo "FIGURE: fuzz $target: ${runs:-0} executions in $seconds s, $crashes crashes ($inputs inputs in the corpus)"
    rm -rf "$work/sandbox"
    if [ "$status" -ne 0 ] || [ "$crashes" -ne 0 ]; then
        tail -n 60 "$work/output.log"
        return 1
    fi
}

start api &
api=$!
start config -dict="$root/fuzz/config.dict" &
config=$!
api_status=0
config_status=0
wait "$api" || api_status=$?
wait "$config" || config_status=$?
failed=0
report api "$api_status" || failed=1
report config "$config_status" || failed=1
exit "$failed"

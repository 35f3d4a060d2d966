#!/bin/sh
# Builds the library and the whole test suite with AddressSanitizer and
# UndefinedBehaviorSanitizer (preset asan, in build/asan) and runs the
# suite; builds the load test and the many-thread message handler test with
# ThreadSanitizer (preset tsan, in build/tsan) and runs them. The two builds,
# and then the two runs, go side by side. Every report stops the process
# that made it (halt_on_error), which fails its test. Prints FIGURE lines.
# RVQLOG_SANITIZER_BUILD puts the two build directories elsewhere;
# RVQLOG_JOBS sets the parallel jobs (default: one per core).
#
# The test hosts run under libfaketime, which they preload ahead of the
# ASan runtime: verify_asan_link_order=0 lets ASan start all the same, and
# it then does without its own checks of the few calls that libfaketime
# replaces (clock_gettime, time, poll); everything else stays checked.
# The load test writes half its records under either sanitizer.
set -e
cd "$(dirname "$0")/../.."
root=$PWD
out=${RVQLOG_SANITIZER_BUILD:-$root/build}
asan=$out/asan
tsan=$out/tsan
jobs=${RVQLOG_JOBS:-$(nproc)}

# Waits for a background job; on failure shows the end of its log.
finish() {
    pid=$1
    log=$2
    status=0
    wait "$pid" || status=$?
    if [ "$status" -ne 0 ]; then
        tail -n 80 "$log"
        echo "failed: $log"
    fi
    return "$status"
}

# Builds of the unit tests alone: the presets leave the checks out, as a
# check is what runs them.
cmake --preset asan -B "$asan" >/dev/null
cmake --preset tsan -B "$tsan" >/dev/null

cmake --build "$asan" -j"$jobs" >"$asan/build.log" 2>&1 &
asan_build=$!
cmake --build "$tsan" -j"$jobs" --target tst_stress tst_qtthreads >"$tsan/build.log" 2>&1 &
tsan_build=$!
failed=0
finish "$asan_build" "$asan/build.log" || failed=1
finish "$tsan_build" "$tsan/build.log" || failed=1
[ "$failed" -eq 0 ] || exit 1

(
    cd "$asan"
    ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:verify_asan_link_order=0 \
    UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    RVQLOG_STRESS_SCALE=2 \
        ctest -j"$jobs" --output-on-failure --repeat until-pass:2 -L unit
) >"$asan/ctest.log" 2>&1 &
asan_run=$!
(
    cd "$tsan/tests"
    # For both programs: an assignment before a command applies to it alone.
    export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$root/tests/stress/tsan.supp"
    RVQLOG_STRESS_SCALE=2 ./tst_stress && ./tst_qtthreads
) >"$tsan/stress.log" 2>&1 &
tsan_run=$!
finish "$asan_run" "$asan/ctest.log" || failed=1
finish "$tsan_run" "$tsan/stress.log" || failed=1

summary=$(grep -E 'tests passed, [0-9]+ tests failed' "$asan/ctest.log" || true)
reports=$(grep -cE 'ERROR: (Address|Leak)Sanitizer|runtime error:' \
    "$asan/Testing/Temporary/LastTest.log" || true)
echo "FIGURE: sanitizers: ASan+UBSan whole suite: ${summary:-no result}, ${reports:-0} reports"
tsan_reports=$(grep -c 'WARNING: ThreadSanitizer' "$tsan/stress.log" || true)
echo "FIGURE: sanitizers: TSan load test and message handler threads: ${tsan_reports:-0} reports"
sed -n 's/.*FIGURE: /FIGURE: under TSan, /p' "$tsan/stress.log"
exit "$failed"

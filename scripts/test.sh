#!/bin/sh
# Builds everything and runs, through CTest, the whole test suite and each
# check in scripts/checks/ (sanitizers, fuzzing, packaging, ...); ctest
# runs what may run side by side in parallel and the heavy checks alone.
# Then builds the same sources against Qt 6 (build-qt6/) and runs the test
# suite there too.
# Lines that tests and checks print as "FIGURE: ..." are gathered into a
# summary at the end. Exits non-zero when anything failed.
set -e
cd "$(dirname "$0")/.."
sh scripts/install-deps.sh
# What /tmp and /dev/shm hold now: the suite must leave nothing new there
# (each test and check runs with its own, see scripts/lib/bounded-run.sh).
mkdir -p build
find /tmp /dev/shm -mindepth 1 -maxdepth 1 | sort >build/shared-dirs.before
cmake --preset default
cmake --build --preset default -j"$(nproc)"
cmake --preset qt6
cmake --build --preset qt6 -j"$(nproc)"
status=0
# A test that fails is run once more and fails the suite only if it fails
# again: several tests wait on other threads and processes with bounded
# patience, and a loaded machine can outlast it once. A fault that shows
# every time still fails.
(cd build && ctest --output-on-failure --repeat until-pass:2 -j"$(nproc)") || status=$?
(cd build-qt6 && ctest --output-on-failure --repeat until-pass:2 -j"$(nproc)") || status=$?
find /tmp /dev/shm -mindepth 1 -maxdepth 1 | sort >build/shared-dirs.after
# Only names the suite itself makes count: other programs on the machine
# may use /tmp meanwhile.
left=$(comm -13 build/shared-dirs.before build/shared-dirs.after |
    grep -E '^/(tmp|dev/shm)/(tst_|rvqlog|faketime|sem\.faketime|powercut|testhost|exithost|stresshost|qt_temp|\.org\.chromium|playwright|pg)' || true)
if [ -n "$left" ]; then
    echo "== left in /tmp or /dev/shm by the suite:"
    echo "$left"
    status=1
fi
echo "== summary"
# The output of tests that passed is only in ctest's own log.
grep -h 'FIGURE: ' build/Testing/Temporary/LastTest.log build-qt6/Testing/Temporary/LastTest.log | sed 's/.*FIGURE: //' | awk '!seen[$0]++' || true
[ "$status" -eq 0 ] || { echo "== some tests failed ($status)"; exit "$status"; }
echo "== all tests passed"

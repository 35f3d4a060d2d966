#!/bin/sh
# Builds everything and runs, through CTest, the whole test suite and each
# check in scripts/checks/ (sanitizers, fuzzing, packaging, ...); ctest
# runs what may run side by side in parallel and the heavy checks alone.
# Lines that tests and checks print as "FIGURE: ..." are gathered into a
# summary at the end. Exits non-zero when anything failed.
set -e
cd "$(dirname "$0")/.."
sh scripts/install-deps.sh
cmake --preset default
cmake --build build -j"$(nproc)"
status=0
(cd build && ctest --output-on-failure -j"$(nproc)") || status=$?
echo "== summary"
# The output of tests that passed is only in ctest's own log.
grep -h 'FIGURE: ' build/Testing/Temporary/LastTest.log | sed 's/.*FIGURE: //' | awk '!seen[$0]++' || true
[ "$status" -eq 0 ] || { echo "== some tests failed ($status)"; exit "$status"; }
echo "== all tests passed"

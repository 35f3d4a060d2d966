#!/bin/sh
# Builds everything and runs the whole test suite, against Qt 5 (build/)
# and against Qt 6 (build/qt6/), then each extra check in
# scripts/checks/ (sanitizers, fuzzing, packaging, ...). Exits non-zero on
# the first failure. Lines that tests and checks print as "FIGURE: ..." are
# gathered into a summary at the end.
set -e
cd "$(dirname "$0")/.."
sh scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)"
cmake -S . -B build/qt6 -DRVQLOG_QT_MAJOR=6 -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build/qt6 -j"$(nproc)"
log="$PWD/build/test-output.log"
: >"$log"
(cd build && ctest --output-on-failure -j"$(nproc)")
# The output of tests that passed is only in ctest's own log.
cat build/Testing/Temporary/LastTest.log >>"$log"
(cd build/qt6 && ctest --output-on-failure -j"$(nproc)")
cat build/qt6/Testing/Temporary/LastTest.log >>"$log"
for check in scripts/checks/*.sh; do
    [ -e "$check" ] || continue
    echo "== $check"
    status=0
    sh "$check" >"$log.check" 2>&1 || status=$?
    cat "$log.check"
    cat "$log.check" >>"$log"
    [ "$status" -eq 0 ] || { echo "== $check failed ($status)"; exit "$status"; }
done
echo "== summary"
grep -h 'FIGURE: ' "$log" | sed 's/.*FIGURE: //' | awk '!seen[$0]++' || true
echo "== all tests passed"

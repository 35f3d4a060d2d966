#!/bin/sh
# Builds everything and runs the whole test suite, then each extra check in
# scripts/checks/ (sanitizers, fuzzing, packaging, ...). Exits non-zero on
# the first failure.
set -e
cd "$(dirname "$0")/.."
sh scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)"
(cd build && ctest --output-on-failure -j"$(nproc)")
for check in scripts/checks/*.sh; do
    [ -e "$check" ] || continue
    echo "== $check"
    sh "$check"
done
echo "== all tests passed"

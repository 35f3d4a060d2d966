#!/bin/sh
# Builds the library and the demo host, runs it, and shows the log tree it
# wrote into ./demo-logs (or the folder given as the first argument).
set -e
cd "$(dirname "$0")/.."
sh scripts/install-deps.sh
cmake --preset default
cmake --build build -j"$(nproc)" --target rvqlog_demo
out="${1:-demo-logs}"
mkdir -p "$out"
# Settings the operator would put beside the application: debug records on,
# and kept in a file of their own.
[ -e "$out/Debug.ini" ] || printf '[system]\nDebug=1\nMergeDebugLog=0\n' >"$out/Debug.ini"
./build/examples/demo/rvqlog_demo "$out" 2>/dev/null
find "$out" -type f | sort | while read -r f; do
    printf '\n==> %s <==\n' "$f"
    cat "$f"
done

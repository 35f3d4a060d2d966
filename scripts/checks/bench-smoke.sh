#!/bin/sh
# Keeps the benchmark building and its checks passing: builds it as
# scripts/bench.sh does (preset bench), in build/bench-smoke, and runs every
# part with a few thousand records. What counts here is what each part
# checks (every writer's records on disk, whole, from 1 and 4 threads; the
# archive step seen in the files; the caps walk under way beside the calls
# timed), never its figures, which a run this small cannot give.
# scripts/bench.sh is the real run. RVQLOG_JOBS sets the build jobs
# (default: one per core).
set -eu
cd "$(dirname "$0")/../.."
build=$PWD/build/bench-smoke
cmake --preset bench -B "$build" >/dev/null
cmake --build "$build" -j"${RVQLOG_JOBS:-$(nproc)}" --target rvqlog_bench >/dev/null
bench=$build/bench/rvqlog_bench
"$bench" table --reps 1 --records 4000 --open-close-records 400 --dir "$build/data" >/dev/null
"$bench" memory --records 20000 --dir "$build/data" >/dev/null
"$bench" archive --reps 1 --dir "$build/data" >/dev/null
"$bench" capswalk --reps 1 --dir "$build/data" >/dev/null
echo "benchmark smoke run: every part's records found on disk, whole"

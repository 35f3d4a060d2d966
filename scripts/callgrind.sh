#!/bin/sh
# Counts with callgrind the user-space instructions one record costs, from
# one thread into a file already open: a WriteLog of type 0, the raw
# write(2) of the same line and spdlog with a flush per record. Builds the
# benchmark in build-bench/ (Release) and runs its instructions mode under
# valgrind, collecting only inside the loop of records; the kernel's share
# of a write(2) is not counted. Prints one line per writer.
#   sh scripts/callgrind.sh [RECORDS]     (default 100000)
set -eu
cd "$(dirname "$0")/.."
sh scripts/install-deps.sh
command -v valgrind >/dev/null 2>&1 \
    || { echo "callgrind.sh: valgrind is missing (sh scripts/install-deps.sh installs it)" >&2; exit 1; }
records=${1:-100000}
cmake --preset bench >/dev/null
cmake --build --preset bench -j"${RVQLOG_JOBS:-4}" >/dev/null
bench=$PWD/build-bench/bench/rvqlog_bench
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Instructions per record of the rows whose writer contains $1.
count() {
    valgrind --tool=callgrind --callgrind-out-file="$work/out" \
        --toggle-collect='*CountedRecords*' \
        "$bench" instructions --only "$1" --records "$records" --dir "$work/data" \
        >"$work/stdout" 2>"$work/stderr" \
        || { cat "$work/stdout" "$work/stderr" >&2; exit 1; }
    total=$(sed -n 's/^summary: //p' "$work/out")
    grep -q 'all on disk, whole' "$work/stdout" || { cat "$work/stdout" >&2; exit 1; }
    echo "$total $records" | awk -v w="$1" '{ printf "%-48s %6.0f instructions per record\n", w, $1 / $2 }'
}

count "raw write(2), O_APPEND"
count "WriteLog type 0, main channel"
count "spdlog basic_file_sink_mt, flush_on(trace)"

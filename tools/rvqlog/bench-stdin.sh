#!/bin/sh
# How fast "rvqlog write" turns lines of standard input into records.
#
#   tools/rvqlog/bench-stdin.sh [TOOL] [LINES]
#
# Writes LINES (default 2000000) lines of 70 bytes through the tool (TOOL,
# default build/tools/rvqlog/rvqlog) into a log in a temporary directory,
# so the daily file is archived every 10 MiB on the way, and times it next
# to cat copying the same input into a file. Checks afterwards that every
# line became one whole record, in order, and exits 1 when not.
set -eu
cd "$(dirname "$0")/../.."
tool=${1:-build/tools/rvqlog/rvqlog}
lines=${2:-2000000}
[ -x "$tool" ] || { echo "bench-stdin: no tool at $tool" >&2; exit 2; }

tmp=$(mktemp -d "${TMPDIR:-/tmp}/rvqlog-bench-stdin.XXXXXX")
trap 'rm -rf "$tmp"' EXIT

# 70 bytes and a line feed per line: the number keeps every line unique.
seq -f 'record %012.0f from standard input, padded to seventy bytes ....' 1 "$lines" >"$tmp/input"
bytes=$(wc -c <"$tmp/input")

now() { date +%s%N; }
start=$(now)
cat "$tmp/input" >"$tmp/copy"
cat_ns=$(( $(now) - start ))
start=$(now)
"$tool" write --quiet --base "$tmp" Bench <"$tmp/input"
tool_ns=$(( $(now) - start ))

# Every record once, in order: archives by their time, the daily file last.
ls "$tmp"/Log/*/Bench*.log | sort -t_ -k2 >"$tmp/files"
grep -v 'Bench\.log$' "$tmp/files" >"$tmp/ordered" || true
grep 'Bench\.log$' "$tmp/files" >>"$tmp/ordered"
xargs cat <"$tmp/ordered" | tr -d '\r' | grep -v '^.\{23\}  =\{88\}$' | cut -c27- >"$tmp/records"
if ! cmp -s "$tmp/records" "$tmp/input"; then
    echo "bench-stdin: FAIL: the records are not the lines of the input" >&2
    exit 1
fi
archives=$(( $(wc -l <"$tmp/files") - 1 ))

awk -v n="$lines" -v b="$bytes" -v t="$tool_ns" -v c="$cat_ns" -v a="$archives" 'BEGIN {
    printf "rvqlog write from stdin: %d records (%.0f MB) in %.2f s, %d archive steps\n", n, b / 1e6, t / 1e9, a
    printf "  %.0f ns per record, %.2f million records/s, %.0f MB/s of input\n", t / n, n / (t / 1e9) / 1e6, b / (t / 1e3)
    printf "  cat of the same input into a file: %.2f s (%.0f MB/s)\n", c / 1e9, b / (c / 1e3)
    printf "FIGURE: rvqlog write from stdin: %.2f million records/s (%.0f ns per record)\n", n / (t / 1e9) / 1e6, t / n
}'

#!/bin/sh
# Builds the benchmark in build-bench/ (Release) and prints its tables:
#   1. the cost of a record next to a raw write(2) of the same line, from 1,
#      4 and 16 threads on one shared file and on a file per thread, once
#      with TZ unset and once with TZ set, and the targets that compare rows;
#   2. heap allocations and memory over 10 million records of one log;
#   3. the record that finds its file at 10 MiB and archives it;
#   4. the durable modes: Durable=1 beside raw write(2)+fdatasync per record
#      and SQLite (WAL, synchronous=FULL), Durable=2 beside the mode off, on
#      the disk build-bench/ is on (never a tmpfs: a sync there costs nothing);
#   5. a record, a registration and fork() while the disk caps walk a tree
#      of 300,000 files, beside the caps off.
# Every run checks that all its records are on disk, whole, and the script
# fails when one does not. The tables also go to build-bench/RESULTS.md.
# Takes about five minutes; the figures are for this machine at this load.
set -eu
cd "$(dirname "$0")/.."
sh scripts/install-deps.sh
cmake --preset bench >/dev/null
cmake --build --preset bench -j"$(nproc)"
bench=$PWD/build-bench/bench/rvqlog_bench
data=$PWD/build-bench/data
out=$PWD/build-bench/RESULTS.md
part=$PWD/build-bench/part.md

# Runs one part, shows it at once and appends it to the results.
run() {
    "$@" --dir "$data" >"$part"
    cat "$part"
    cat "$part" >>"$out"
}

cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)
fs=$(findmnt -n -o FSTYPE -T build-bench 2>/dev/null || echo unknown)
{
    echo "Machine: $(nproc) x $cpu, Linux $(uname -r), files on $fs;" \
        "load average before the run: $(cut -d' ' -f1-3 /proc/loadavg)."
    echo
} | tee "$out"
run env -u TZ "$bench" table
echo | tee -a "$out"
run env TZ=Asia/Shanghai "$bench" table
echo | tee -a "$out"
run "$bench" memory
echo | tee -a "$out"
run "$bench" archive
echo | tee -a "$out"
run "$bench" durable
echo | tee -a "$out"
run "$bench" capswalk
rm -f "$part"

#!/bin/sh
# Compressed archives, measured: the ratio of "rvqlog compress" on 10 MiB
# of the benchmark's records and on 10 MiB of a realistic mix, its time,
# and what writers lose while it runs (records a second of "rvqlog write"
# from standard input, alone and beside a compressor working through
# 200 MiB of archives). Needs the tool that scripts/test.sh builds in
# build/. Prints a Markdown table.
set -eu
cd "$(dirname "$0")/.."
tool=$PWD/build/tools/rvqlog/rvqlog
[ -x "$tool" ] || { echo "no tool at $tool (cmake --preset default && cmake --build build)" >&2; exit 1; }
scratch=$(mktemp -d "${TMPDIR:-/tmp}/rvqlog-compress.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
mib=10485760

# records KIND: 10 MiB of record lines as the library writes them, a
# millisecond apart. bench: the benchmark's one text; mix: the types in
# a device's proportions, texts with numbers, addresses, ids and now and
# then a multi-line record.
records() {
    awk -v kind="$1" -v limit="$mib" 'BEGIN {
        srand(7)
        split("  | ×错误：| √操作：| *按键：| +普通：| ~调试：", marks, "|")
        split("door opened by operator|temperature reading|no reply from|connection to|scan finished for batch|queue length|motor current|user logged in:|config reloaded from /opt/app/Debug.ini|重新连接服务器|读取传感器数据", words, "|")
        ms = 0; size = 0
        while (size < limit) {
            ms += (kind == "bench") ? 1 : int(rand() * 900) + 1
            s = int(ms / 1000); t = sprintf("2024-03-05 %02d:%02d:%02d:%03d", int(s / 3600) % 24, int(s / 60) % 60, s % 60, ms % 1000)
            if (kind == "bench") {
                line = t "   benchmark record: the quick brown fox jumps over the lazy dog 01234567"
            } else {
                r = rand(); m = r < .5 ? 1 : r < .7 ? 5 : r < .8 ? 2 : r < .9 ? 3 : r < .95 ? 4 : 6
                w = words[int(rand() * 11) + 1]
                # A device talks to a few peers, in a few sessions, about
                # values in a narrow range.
                text = sprintf("%s 10.0.%d.%d:%d session=%04x value=%.1f", w, int(rand() * 2), 10 + int(rand() * 8), 10000 + int(rand() * 4), 4096 + int(rand() * 64), 20 + rand() * 10)
                if (rand() < .01)
                    text = text "\r\n  at Worker::Run (worker.cpp:" int(rand() * 900) ")\r\n  at Pool::Loop (pool.cpp:" int(rand() * 300) ")"
                line = t " " marks[m] text
            }
            printf "%s\r\n", line
            size += length(line) + 2
        }
    }'
}

# compress DIR: "rvqlog compress" over the log root DIR, whose files were
# all written an hour ago; prints the seconds it took.
compress() {
    find "$1" -type f -exec touch -d '1 hour ago' {} +
    start=$(date +%s.%N)
    "$tool" compress --root "$1" >/dev/null
    end=$(date +%s.%N)
    echo "$start $end" | awk '{ printf "%.2f", $2 - $1 }'
}

echo "| Records | Plain | Compressed | Ratio | Time |"
echo "|---|---:|---:|---:|---:|"
for kind in bench mix; do
    mkdir -p "$scratch/$kind/2000-01-01"
    records "$kind" >"$scratch/$kind/2000-01-01/Main.log"
    plain=$(stat -c %s "$scratch/$kind/2000-01-01/Main.log")
    seconds=$(compress "$scratch/$kind")
    packed=$(stat -c %s "$scratch/$kind/2000-01-01/Main.log.gz")
    echo "$kind $plain $packed $seconds" | awk '{ printf "| %s | %d | %d | %.1f× | %s s |\n", ($1 == "bench" ? "benchmark records" : "realistic mix"), $2, $3, $2 / $3, $4 }'
done

# write N: seconds for N records through one "rvqlog write" process.
write_records() {
    rm -rf "$scratch/writer" && mkdir -p "$scratch/writer"
    start=$(date +%s.%N)
    "$tool" write --base "$scratch/writer" Main <"$scratch/input"
    end=$(date +%s.%N)
    echo "$start $end" | awk '{ printf "%.3f", $2 - $1 }'
}
# archives: 20 files of the mix, 200 MiB, ready to compress.
archives() {
    rm -rf "$scratch/big" && mkdir -p "$scratch/big/2000-01-01"
    for i in $(seq 1 20); do gzip -dc <"$scratch/mix/2000-01-01/Main.log.gz" >"$scratch/big/2000-01-01/Main_$i.log"; done
    find "$scratch/big" -type f -exec touch -d '1 hour ago' {} +
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
n=1000000
seq "$n" | sed 's/^/record number /' >"$scratch/input"
: >"$scratch/alone"
: >"$scratch/beside"
for rep in 1 2 3; do
    write_records >>"$scratch/alone"; echo >>"$scratch/alone"
    archives
    "$tool" compress --root "$scratch/big" &
    compressor=$!
    write_records >>"$scratch/beside"; echo >>"$scratch/beside"
    # The compressor was still at work when the writer ended.
    kill -0 "$compressor" 2>/dev/null || echo "note: the compressor ended before the writer" >&2
    wait "$compressor"
done
alone=$(median <"$scratch/alone")
beside=$(median <"$scratch/beside")
echo
echo "| Writer (one rvqlog write process, $n records, median of 3) | Time | Records/s |"
echo "|---|---:|---:|"
echo "$alone $beside $n" | awk '{ printf "| alone | %s s | %.0f |\n| while rvqlog compress runs | %s s | %.0f |\n", $1, $3 / $1, $2, $3 / $2 }'

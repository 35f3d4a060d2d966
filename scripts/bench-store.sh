#!/bin/sh
# Records a second into the fleet store, shipper and PostgreSQL on this
# machine, with durable commits (synchronous_commit=on, fsync on):
#   1. rvqlog ship: a tree of N records of about 100 bytes (default
#      1,000,000, in one log, archived at 10 MiB), shipped by one shipper
#      into a fresh store (schema.sql, every index);
#   2. four shippers at once, each naming another host over the same tree;
#   3. the rsyslog path's store: rvqlog_store() once per record and
#      transaction, as the collector calls it (pgbench, one client), on
#      the same cluster. rsyslog's own work comes on top of that.
# Prints a small table; takes about a minute. The figures are for this
# machine at this load.
#   sh scripts/bench-store.sh [N]
set -eu
cd "$(dirname "$0")/.."
records=${1:-1000000}
tool=${RVQLOG_TOOL:-$PWD/build/tools/rvqlog/rvqlog}

fail() {
    echo "bench-store: FAIL: $*" >&2
    exit 1
}
[ -x "$tool" ] || fail "no rvqlog tool at $tool (cmake --preset default && cmake --build build)"
"$tool" ship --help >/dev/null 2>&1 || fail "the tool was built without libpq: no rvqlog ship"
tmp=$(mktemp -d "${TMPDIR:-/tmp}/rvqlog-bench-store.XXXXXX")
. scripts/lib/pgcluster.sh
trap 'pg_stop; rm -rf "$tmp"' EXIT
trap 'exit 130' INT TERM

load=$(cut -d' ' -f1-3 /proc/loadavg)
pg_init
pg_start "-c synchronous_commit=on -c shared_buffers=512MB -c max_wal_size=4GB"
pg_sql postgres -c 'CREATE DATABASE rvqlog' -c 'CREATE DATABASE rvqlog_rsyslog'
pg_sql rvqlog -f contrib/postgresql/schema.sql >/dev/null 2>&1
for host in bench bench1 bench2 bench3 bench4; do
    pg_sql rvqlog -c "CREATE ROLE rvqlog_$host LOGIN IN ROLE rvqlog_writer" \
        -c "INSERT INTO rvqlog_machine VALUES ('$host', 'rvqlog_$host')"
done
pg_sql rvqlog_rsyslog -f contrib/postgresql/rsyslog/schema.sql >/dev/null 2>&1

# About 100 bytes a line: time stamp, mark, and a text of 72 characters.
mkdir -p "$tmp/app"
awk -v n="$records" 'BEGIN { for (i = 1; i <= n; i++)
    printf "request %09d served in 12 ms for client 10.0.0.%03d, status ok, cache hit\n", i, i % 256 }' \
    | "$tool" write --quiet --base "$tmp/app" Bench common
bytes=$(cat "$tmp"/app/Log/*/*.log | wc -c)
files=$(ls "$tmp"/app/Log/*/*.log | wc -l)

start=$(date +%s.%N)
"$tool" ship --once --root "$tmp/app/Log" --host bench --db "host=$pg user=rvqlog_bench dbname=rvqlog" 2>/dev/null \
    || fail "rvqlog ship failed"
end=$(date +%s.%N)
stored=$(pg_sql rvqlog -c 'SELECT count(*) FROM rvqlog_record')
[ "$stored" -eq "$records" ] || fail "$stored of $records records stored"
ship_rate=$(echo "$start $end $records" | awk '{ printf "%d", $3 / ($2 - $1) }')
ship_secs=$(echo "$start $end" | awk '{ printf "%.1f", $2 - $1 }')
size=$(pg_sql rvqlog -c "SELECT pg_size_pretty(sum(pg_total_relation_size(c.oid)))
                          FROM pg_inherits i JOIN pg_class c ON c.oid = i.inhrelid
                          WHERE i.inhparent = 'rvqlog_record'::regclass")

# Four shippers at once.
start=$(date +%s.%N)
pids=
for host in bench1 bench2 bench3 bench4; do
    "$tool" ship --once --root "$tmp/app/Log" --host "$host" --db "host=$pg user=rvqlog_$host dbname=rvqlog" \
        2>/dev/null &
    pids="$pids $!"
done
for pid in $pids; do wait "$pid" || fail "rvqlog ship failed"; done
end=$(date +%s.%N)
stored=$(pg_sql rvqlog -c 'SELECT count(*) FROM rvqlog_record')
[ "$stored" -eq "$((5 * records))" ] || fail "$stored of $((5 * records)) records stored"
four_rate=$(echo "$start $end $records" | awk '{ printf "%d", 4 * $3 / ($2 - $1) }')
four_secs=$(echo "$start $end" | awk '{ printf "%.1f", $2 - $1 }')

# The rsyslog collector's statement, one transaction each.
stamp=$(date '+%Y-%m-%d %H:%M:%S')
cat >"$tmp/store.sql" <<EOF
\\set n random(1, 1000000000)
SELECT rvqlog_store('bench', 'Bench', 'main', 'common', '/opt/app/Log/x/Bench.log', :n::text,
    '$stamp:000 +普通：request :n served in 12 ms for client 10.0.0.1, status ok, cache hit');
EOF
rsyslog_rate=$("$pgbin/pgbench" -h "$pg" -U rvqlog -n -c 1 -T 10 -f "$tmp/store.sql" rvqlog_rsyslog 2>"$tmp/pgbench.err" \
    | sed -n 's/^tps = \([0-9]*\).*/\1/p')

[ -n "$rsyslog_rate" ] || { cat "$tmp/pgbench.err" >&2; fail "pgbench failed"; }
echo "Machine: $(nproc) cores, load average before the run: $load."
echo
echo "| Path (synchronous_commit=on) | Records | Records/s |"
echo "|---|---|---|"
echo "| rvqlog ship, one shipper, COPY in batches | $records ($files files, $bytes bytes) in $ship_secs s | $ship_rate |"
echo "| rvqlog ship, four shippers at once | $((4 * records)) in $four_secs s | $four_rate |"
echo "| rvqlog_store() per record and commit (the rsyslog collector's store) | 10 s of pgbench | $rsyslog_rate |"
echo
echo "Store size of the $records records with its indexes: $size."

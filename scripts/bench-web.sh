#!/bin/sh
# The fleet page's queries over 10 million records: a PostgreSQL cluster
# of its own (as nobody, on a socket in a temporary directory) with
# contrib/postgresql/schema.sql and web.sql, filled with 31 days of
# 20 machines, three logs each (Main with its debug file, Net, Db), then
# rvqlog-web on loopback, asked each question WEB_BENCH_RUNS times (21)
# through HTTP as the page asks it. Prints the median and the slowest time
# of each, with the plan's indexes, and fails when a median is above
# 300 ms. Takes about ten minutes, most of it building the indexes.
#
# Uses rvqlog-web from build/ (cmake --preset default first), or the one
# named by RVQLOG_WEB.
set -eu
cd "$(dirname "$0")/.."
# schema.sql run again over the rows says what it skips; that is no news.
export PGOPTIONS="-c client_min_messages=warning"
src=$PWD
web=${RVQLOG_WEB:-$src/build/tools/rvqlog-web/rvqlog-web}
runs=${WEB_BENCH_RUNS:-21}
limit_ms=300

fail() {
    echo "bench-web: FAIL: $*" >&2
    exit 1
}
[ -x "$web" ] || fail "no rvqlog-web at $web (build first)"
command -v curl >/dev/null || fail "curl is not installed"

tmp=$(mktemp -d "${TMPDIR:-/tmp}/rvqlog-bench-web.XXXXXX")
server=
. scripts/lib/pgcluster.sh
stop_server() {
    [ -n "$server" ] || return 0
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
    server=
}
trap 'stop_server; pg_stop; rm -rf "$tmp"' EXIT
trap 'exit 130' INT TERM

pg_init
# A store's usual settings for a machine of this size; durability is off
# only to load faster, the queries do not write.
pg_start "-c shared_buffers=1GB -c work_mem=32MB -c maintenance_work_mem=1GB -c effective_cache_size=4GB \
-c random_page_cost=1.1 -c fsync=off -c synchronous_commit=off -c full_page_writes=off -c max_wal_size=8GB"
pg_sql postgres -c "CREATE DATABASE rvqlog"
pg_sql rvqlog -f contrib/postgresql/schema.sql >/dev/null

echo "== filling the store (10 million records)"
started=$(date +%s)
# Indexes are built after the rows, as a store restored from a dump would
# be: schema.sql and web.sql make again the ones dropped here.
pg_sql rvqlog <<'SQL'
DO $$
DECLARE i record;
BEGIN
    FOR i IN SELECT c.relname FROM pg_index x JOIN pg_class c ON c.oid = x.indexrelid
             WHERE x.indrelid = 'rvqlog_record'::regclass LOOP
        EXECUTE format('DROP INDEX %I', i.relname);
    END LOOP;
END $$;
SELECT rvqlog_add_days(current_date - 32, current_date + 1);
INSERT INTO rvqlog_machine SELECT format('m%s', lpad(h::text, 2, '0')), format('rvqlog_m%s', h)
FROM generate_series(0, 19) h;
-- A file per machine, log and day: the days end now, so that the last
-- hour, day and week are full.
CREATE TEMP TABLE bench_file AS
SELECT row_number() OVER (ORDER BY d, h, l) AS id, format('m%s', lpad(h::text, 2, '0')) AS host,
       (ARRAY['Main', 'Main', 'Net', 'Db'])[l] AS name, CASE WHEN l = 2 THEN 'debug' ELSE 'main' END AS channel,
       now() - (31 - d) * interval '1 day' AS start, h, d
FROM generate_series(0, 30) d, generate_series(0, 19) h, generate_series(1, 4) l;
INSERT INTO rvqlog_file (id, host, device, inode, head, name, channel, path, shipped)
OVERRIDING SYSTEM VALUE
SELECT id, host, 1, id, sha256(convert_to(id::text, 'UTF8')), name, channel,
       format('%s/%s%s.log', to_char(start, 'YYYY-MM-DD'), name, CASE WHEN channel = 'debug' THEN '_Debug' END),
       4033 * 120
FROM bench_file;
-- 4033 records a file, 10,001,840 in all; 2 % errors, 25 % on m03 in
-- its last two days; one record in 100,003 says "checksum mismatch".
INSERT INTO rvqlog_record (host, name, channel, type, logged_at, utc_offset, text, file_id, file_offset)
SELECT f.host, f.name, f.channel, t.type, f.start + k * interval '1 day' / 4033, 0,
       CASE WHEN (f.id * 4033 + k) % 100003 = 0 THEN 'checksum mismatch on block ' || k
            WHEN t.type = 'error' THEN (ARRAY['disk full on /dev/sda', 'connection refused by', 'timeout waiting for',
                                              'cannot open'])[1 + k % 4] || ' ' || (ARRAY['valve', 'job', 'batch', 'sensor'])[1 + f.h % 4] || ' ' || k % 97
            ELSE (ARRAY['opened', 'closed', 'sent', 'received', 'wrote', 'read', 'checked', 'moved', 'started',
                        'stopped'])[1 + k % 10] || ' ' ||
                 (ARRAY['door', 'valve', 'job', 'batch', 'file', 'socket', 'session', 'report', 'order',
                        'sensor'])[1 + (k / 10) % 10] || ' ' || (k * 7919) % 9973 || ' in ' || k % 997 || ' ms' END,
       f.id, k * 120
FROM bench_file f, generate_series(0, 4032) k,
     LATERAL (SELECT CASE WHEN f.channel = 'debug' THEN 'debug'
                          WHEN (f.id * 7919 + k * 104729) % 1000 < CASE WHEN f.h = 3 AND f.d >= 29 THEN 250 ELSE 20 END
                               THEN 'error'
                          ELSE (ARRAY['plain', 'plain', 'common', 'operation', 'key'])[1 + (k * 31 + f.id) % 5] END
             AS type) t;
-- The error file's copies, as a real store holds them.
INSERT INTO rvqlog_record (host, name, channel, type, logged_at, utc_offset, text, file_id, file_offset)
SELECT host, name, 'error', type, logged_at, utc_offset, text, file_id + 100000, file_offset
FROM rvqlog_record WHERE type = 'error';
SQL
echo "   rows in $(($(date +%s) - started)) s; building the indexes"
started=$(date +%s)
pg_sql rvqlog -c "SET max_parallel_maintenance_workers = 4" -f contrib/postgresql/schema.sql >/dev/null
pg_sql rvqlog -c "SET max_parallel_maintenance_workers = 4" -f contrib/postgresql/web.sql >/dev/null
# The daily upkeep a store runs: each past day's trigram index.
pg_sql rvqlog -c "SELECT rvqlog_retain(40)" >/dev/null
pg_sql rvqlog -c "VACUUM ANALYZE"
echo "   indexes in $(($(date +%s) - started)) s"
pg_sql rvqlog -c "CREATE ROLE rvqlog_web LOGIN IN ROLE rvqlog_reader"
entries=$(pg_sql rvqlog -c "SELECT count(*) FROM rvqlog_entry")
size=$(pg_sql rvqlog -c "SELECT pg_size_pretty(sum(pg_total_relation_size(c.oid))) FROM pg_inherits i
                          JOIN pg_class c ON c.oid = i.inhrelid WHERE i.inhparent = 'rvqlog_record'::regclass")

: >"$tmp/web.out"
"$web" --db "host=$pg dbname=rvqlog user=rvqlog_web" --listen 127.0.0.1:0 >"$tmp/web.out" 2>"$tmp/web.err" &
server=$!
url=
for _ in $(seq 100); do
    url=$(sed -n 's/^rvqlog-web: listening on //p' "$tmp/web.out")
    [ -n "$url" ] && break
    sleep 0.1
done
[ -n "$url" ] || { cat "$tmp/web.err" >&2; fail "rvqlog-web did not start"; }

now_ms=$(($(date +%s) * 1000))
hour=$((now_ms - 3600000))
day=$((now_ms - 86400000))
week=$((now_ms - 604800000))
key=$(pg_sql rvqlog -c "SELECT file_id || ' ' || file_offset FROM rvqlog_entry
                        WHERE host = 'm03' AND type = 'error' ORDER BY logged_at DESC LIMIT 1 OFFSET 50")
file=${key% *}
offset=${key#* }

# ask NAME PATH: asks PATH $runs times and prints the median and the
# slowest time of the answers (each must be 200).
over=
ask() {
    : >"$tmp/times"
    for _ in $(seq "$runs"); do
        curl -s -o "$tmp/answer" -w '%{http_code} %{time_total}\n' "$url$2" >>"$tmp/times"
    done
    grep -qv '^200 ' "$tmp/times" && { head -c 300 "$tmp/answer" >&2; fail "$1: not answered with 200"; }
    median=$(awk '{print $2 * 1000}' "$tmp/times" | sort -n | awk '{a[NR]=$1} END {printf "%.0f", a[int((NR+1)/2)]}')
    slowest=$(awk '{print $2 * 1000}' "$tmp/times" | sort -n | tail -1 | awk '{printf "%.0f", $1}')
    printf '| %s | %s | %s |\n' "$1" "$median" "$slowest"
    [ "$median" -le "$limit_ms" ] || over="$over, $1"
}

echo
echo "$entries records in the view ($size with the error files' copies and indexes), $runs runs each:"
echo
echo "| Question | Median (ms) | Slowest (ms) |"
echo "|---|---|---|"
ask "chart, last hour" "api/chart?from=$hour"
ask "chart, last day" "api/chart?from=$day"
ask "chart, last week" "api/chart?from=$week"
ask "machines by errors, last day" "api/machines?from=$day"
ask "machines by errors, last week" "api/machines?from=$week"
ask "first page, last day" "api/records?from=$day&limit=100"
ask "first page, last week, one machine" "api/records?from=$week&host=m07&limit=100"
ask "first page, last day, errors" "api/records?from=$day&type=error&limit=100"
ask "context, 10 before and after" "api/context?file=$file&offset=$offset"
ask "text search, last day, rare (checksum mismatch)" "api/records?from=$day&q=checksum%20mismatch&limit=100"
ask "text search, last day, common (disk full)" "api/records?from=$day&q=disk%20full&limit=100"
ask "text search, last week, no match" "api/records?from=$week&q=no%20such%20words&limit=100"
echo
[ -z "$over" ] || fail "median above $limit_ms ms:${over#,}"
echo "FIGURE: bench-web: every page query's median within $limit_ms ms over $entries records"

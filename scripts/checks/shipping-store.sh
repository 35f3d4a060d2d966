#!/bin/sh
# "rvqlog ship" into the fleet store, under pressure: a PostgreSQL cluster
# of its own (run as nobody, on a socket in a temporary directory, no TCP,
# synchronous_commit on) with contrib/postgresql/schema.sql, and two
# machines, alpha (zone Asia/Kolkata) and bravo (America/New_York), each a
# tree of its own with MaxFileMB=1 and a shipper logged in as its own role.
# While the shippers run, the rvqlog tool writes, under frozen clocks:
#   a burst right after the shippers start; a steady writer and a sparse
#   one whose file is archived afterwards; archive steps on every channel,
#   several in one second (counters); server-mode rollover; a date change;
#   records of 100 KiB and of 17 MiB (cut at 16 MiB); text that is not
#   UTF-8; log names that end like a channel's part (Door_Error,
#   Fan_Operator_010203);
# and meanwhile alpha's shipper is killed with SIGKILL at random moments
# 24 times, bravo's connection is cut three times, PostgreSQL is stopped
# with -m immediate and started again,
# and, with the store away, retention removes a day that was not shipped
# yet. Then every record must be stored once with its fields exact, a
# lost-bytes row must say what was really removed (a file deleted while
# its shipper was dead, with bytes it had seen but not stored) and
# nothing else, a shipper must not store rows for another host (its role
# reaches the rows only through the shipper's functions, a reader's only
# reads), and the
# example queries in contrib/postgresql/queries/ must answer right.
#
# Uses the tool from build/ or the one named by RVQLOG_TOOL. Everything
# lies in a temporary directory; the shippers and the cluster are stopped
# on exit.
set -eu
cd "$(dirname "$0")/../.."
tool=${RVQLOG_TOOL:-$PWD/build/tools/rvqlog/rvqlog}
timeout=${SHIPPING_TIMEOUT:-90}

fail() {
    echo "shipping-store: FAIL: $*" >&2
    exit 1
}

[ -x "$tool" ] || fail "no rvqlog tool at $tool (build first)"
"$tool" ship --help >/dev/null 2>&1 || fail "the tool was built without libpq: no rvqlog ship"
. scripts/lib/faketime.sh
tmp=$(mktemp -d "${TMPDIR:-/tmp}/rvqlog-shipping-store.XXXXXX")
. scripts/lib/pgcluster.sh

shippers=
stop_shippers() {
    for pid in $shippers; do kill "$pid" 2>/dev/null || true; done
    for pid in $shippers; do wait "$pid" 2>/dev/null || true; done
    shippers=
}
trap 'stop_shippers; pg_stop; rm -rf "$tmp"' EXIT
trap 'exit 130' INT TERM

pg_init
pg_start "-c synchronous_commit=on"
pg_sql postgres -c 'CREATE DATABASE rvqlog'
pg_sql rvqlog -f contrib/postgresql/schema.sql >/dev/null 2>&1
sql() { pg_sql rvqlog "$@"; }

zone_alpha=Asia/Kolkata
zone_bravo=America/New_York
for host in alpha bravo; do
    sql -c "CREATE ROLE rvqlog_$host LOGIN IN ROLE rvqlog_writer" \
        -c "INSERT INTO rvqlog_machine VALUES ('$host', 'rvqlog_$host')"
    mkdir -p "$tmp/$host/app/Log"
    printf '[system]\nDebug=1\nMergeDebugLog=0\nMaxFileMB=1\nLogSaveDay=5\n' >"$tmp/$host/app/Debug.ini"
done
chmod -R a+rX "$tmp/alpha" "$tmp/bravo"

# start_shipper HOST: HOST's shipper in the background, in HOST's zone.
start_shipper() {
    eval "zone=\$zone_$1"
    TZ=$zone "$tool" ship --root "$tmp/$1/app/Log" --host "$1" \
        --db "host=$pg user=rvqlog_$1 dbname=rvqlog" 2>>"$tmp/$1.ship.log" &
    eval "shipper_$1=$!"
    shippers="$shippers $!"
}

# The clock of the records: the one reading of the real clock here.
# at HOST N: the time N seconds before it on HOST's clock.
now=$(date +%s)
at() {
    eval "z=\$zone_$1"
    TZ=$z date -d "@$((now - $2))" '+%Y-%m-%d %H:%M:%S'
}

# write HOST CLOCK NAME TYPE [--server]: one record per line of standard
# input into HOST's tree at a frozen CLOCK, and the rows the store must
# then hold into $tmp/expected: host, name, channel, type, local time,
# offset and text; an error or operation record lies in the main (or
# debug) file and in the error or operator file.
: >"$tmp/expected"
write() {
    host=$1 clock=$2 name=$3 type=$4
    shift 4
    eval "zone=\$zone_$host"
    cat >"$tmp/input"
    LD_PRELOAD=$faketime_lib FAKETIME="$clock" FAKETIME_DONT_FAKE_MONOTONIC=1 TZ=$zone \
        "$tool" write --quiet --base "$tmp/$host/app" "$@" "$name" "$type" <"$tmp/input" \
        || fail "$host: rvqlog write $name $type failed"
    seconds=$(TZ=$zone date -d "$clock" +%z \
        | awk '{ print (substr($0, 1, 1) == "-" ? -1 : 1) * (substr($0, 2, 2) * 3600 + substr($0, 4, 2) * 60) }')
    awk -v host="$host" -v name="$name" -v type="$type" -v stamp="$clock:000" -v off="$seconds" '
        BEGIN { main = type == "debug" ? "debug" : "main"
                copy = type == "error" ? "error" : type == "operation" ? "operator" : "" }
        { printf "%s\t%s\t%s\t%s\t%s\t%s\t%s\n", host, name, main, type, stamp, off, $0
          if (copy != "") printf "%s\t%s\t%s\t%s\t%s\t%s\t%s\n", host, name, copy, type, stamp, off, $0 }' \
        "$tmp/input" >>"$tmp/expected"
}
# lines PREFIX N [WIDTH]: N numbered lines, padded to WIDTH characters.
lines() {
    awk -v p="$1" -v n="$2" -v w="${3:-0}" \
        'BEGIN { pad = sprintf("%*s", w, ""); gsub(/ /, "x", pad)
                 for (i = 1; i <= n; i++) printf "%s %06d%s\n", p, i, w ? " " pad : "" }'
}

start_shipper alpha
start_shipper bravo

# A burst right after the start.
lines "alpha burst" 20000 | write alpha "$(at alpha 3000)" Burst plain
lines "bravo burst" 20000 | write bravo "$(at bravo 3000)" Burst key

# Archive steps on every channel at 1 MiB, many within one second.
for type in error operation debug; do
    lines "alpha bulk $type" 3000 1000 | write alpha "$(at alpha 2900)" Bulk "$type"
done
# Server mode: a new file at every MiB.
lines "bravo server" 2500 1000 | write bravo "$(at bravo 2900)" Srv common --server
bulk_clock=$(at alpha 2900)
bulk_time=$(echo "${bulk_clock#* }" | tr -d :)
for archive in "${bulk_clock% *}/Bulk_${bulk_time}_001.log" "${bulk_clock% *}/Bulk_${bulk_time}_001_Debug.log" \
    "Bulk_Error_${bulk_time}_001.log" "Bulk_Operator_${bulk_time}_001.log"; do
    [ -f "$tmp/alpha/app/Log/$archive" ] || fail "the bulk records made no archive $archive"
done
[ "$(ls "$tmp"/bravo/app/Log/*/Srv_*.log | wc -l)" -ge 3 ] || fail "server mode made no new files"

# A steady writer and a sparse one, whose file is then archived.
i=1
while [ "$i" -le 60 ]; do
    echo "alpha steady $i" | write alpha "$(at alpha $((2800 - i)))" Steady common
    i=$((i + 1))
done
for i in 1 2 3; do
    echo "bravo sparse $i" | write bravo "$(at bravo $((2700 - i)))" Sparse operation
    sleep 1.2
done
lines "bravo sparse more" 1200 1000 | write bravo "$(at bravo 2690)" Sparse operation

# A change of date: the last second of yesterday, the first of today.
today=$(date -d "@$now" +%F)
yesterday=$(date -d "$today -1 day" +%F)
echo "alpha day before" | write alpha "$yesterday 23:59:59" Day plain
echo "alpha day after" | write alpha "$today 00:00:01" Day plain

# Names that end like a channel's part, long records, odd text.
echo "door" | write alpha "$(at alpha 2600)" Door_Error error
echo "fan" | write alpha "$(at alpha 2600)" Fan_Operator_010203 error
echo "fan op" | write alpha "$(at alpha 2600)" Fan_Operator_010203 operation
printf 'bravo long 000001 %s\n' "$(head -c 102400 /dev/zero | tr '\0' x)" | write bravo "$(at bravo 2600)" Long plain
head -c 17825792 /dev/zero | tr '\0' 'y' | { cat; echo; } \
    | LD_PRELOAD=$faketime_lib FAKETIME="$(at bravo 2600)" TZ=$zone_bravo \
      "$tool" write --quiet --base "$tmp/bravo/app" Huge plain
printf 'first\nsecond\r\n\\third\tend' | LD_PRELOAD=$faketime_lib FAKETIME="$(at alpha 2600)" TZ=$zone_alpha \
    "$tool" write --quiet --base "$tmp/alpha/app" -t plain Odd "$(cat)"
odd_day=$(TZ=$zone_alpha date -d "@$((now - 2600))" +%F)
printf '%s:000   not \377 UTF-8\r\n' "$(TZ=$zone_alpha date -d "@$((now - 2600))" '+%Y-%m-%d %H:%M:%S')" \
    >>"$tmp/alpha/app/Log/$odd_day/Odd.log"

# For the example queries: errors an hour and more ago and within the
# last hour, and operations on two days.
for host in alpha bravo; do
    echo "$host old failure" | write "$host" "$(at $host 7200)" Backup error
    echo "$host disk full" | write "$host" "$(at $host 1800)" Backup error
    echo "$host tape changed" | write "$host" "$(at $host 86400)" Backup operation
done

# SIGKILL at random moments while alpha writes through archive steps: a
# part of the records before each kill, the shipper restarted at once.
kills=0
while [ "$kills" -lt 24 ]; do
    lines "alpha kill $kills" 250 1000 | write alpha "$(at alpha 2500)" Kill operation &
    writer=$!
    sleep "0.$(awk -v s="$kills$$" 'BEGIN { srand(s); printf "%02d", 5 + int(rand() * 40) }')"
    eval "kill -KILL \$shipper_alpha"
    eval "wait \$shipper_alpha" 2>/dev/null || true
    kills=$((kills + 1))
    start_shipper alpha
    wait "$writer"
done

# Connections cut while bravo ships.
cuts=0
for round in 1 2 3; do
    lines "bravo cut $round" 3000 200 | write bravo "$(at bravo 2450)" Cut plain &
    writer=$!
    sleep 0.2
    cut=$(sql -c "SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity WHERE usename = 'rvqlog_bravo'")
    cuts=$((cuts + cut))
    wait "$writer"
done
[ "$cuts" -ge 3 ] || fail "only $cuts of bravo's connections were cut"

# PostgreSQL stopped at once and started again while bravo writes.
lines "bravo restart" 8000 200 >"$tmp/restart.input"
write bravo "$(at bravo 2400)" Restart error <"$tmp/restart.input" &
writer=$!
sleep 0.3
pg_stop immediate
sleep 1
pg_start "-c synchronous_commit=on"
wait "$writer"

# With the store away, retention removes a day that was not shipped yet:
# the shipper holds the files open and ships them all the same.
pg_stop fast
lines "alpha old" 500 | write alpha "$(at alpha 864000)" Old plain
old_day=$(at alpha 864000)
# until the shipper holds the old day's file open
i=0
eval "fds=/proc/\$shipper_alpha/fd"
until ls -l "$fds" 2>/dev/null | grep -q "/${old_day% *}/Old.log"; do
    i=$((i + 1))
    [ "$i" -lt 300 ] || fail "the shipper never opened the old day's file"
    sleep 0.1
done
echo "alpha retention" | write alpha "$(at alpha 2300)" Retention plain
[ ! -d "$tmp/alpha/app/Log/${old_day% *}" ] || fail "retention left the old day"
pg_start "-c synchronous_commit=on"

# wait_for_rows N: until the store holds N rows (or has not grown for
# $timeout seconds).
wait_for_rows() {
    stored=0 idle=0
    while [ "$idle" -lt "$((timeout * 2))" ]; do
        before=$stored
        stored=$(sql -c 'SELECT count(*) FROM rvqlog_record')
        [ "$stored" -lt "$1" ] || return 0
        [ "$stored" -eq "$before" ] && idle=$((idle + 1)) || idle=0
        sleep 0.5
    done
}
# Rows not in $tmp/expected, checked on their own below: two of log Odd
# and the one of log Huge.
total=$(($(wc -l <"$tmp/expected") + 3))
wait_for_rows "$total"

# Compressed archives: alpha's shipper is down while the tree is
# compressed, GzA's archive only partly shipped and GzA's new file not at
# all; GzB's file and its compressed copy are both there when it comes
# back (a compressor stopped before its last step), and the compressor
# runs once more while it ships. Each record once, nothing lost.
gz_clock=$(at alpha 172800)
gz_dir=$tmp/alpha/app/Log/${gz_clock% *}
lines "alpha gz a" 400 1000 | write alpha "$gz_clock" GzA plain
lines "alpha gz b" 400 1000 | write alpha "$gz_clock" GzB plain
total=$((total + 800))
wait_for_rows "$total"
eval "kill -TERM \$shipper_alpha"
eval "wait \$shipper_alpha" 2>/dev/null || true
lines "alpha gz a more" 1200 1000 | write alpha "$gz_clock" GzA plain
lines "alpha gz b more" 100 1000 | write alpha "$gz_clock" GzB plain
total=$((total + 1300))
ln "$gz_dir/GzB.log" "$gz_dir/GzB.held"
compress_alpha() {
    TZ=$zone_alpha "$tool" compress --root "$tmp/alpha/app/Log" --min-age 0 \
        || fail "rvqlog compress failed"
}
compress_alpha
mv "$gz_dir/GzB.held" "$gz_dir/GzB.log"
ls "$gz_dir"/GzA_*.log.gz >/dev/null 2>&1 && [ -f "$gz_dir/GzA.log.gz" ] && [ ! -f "$gz_dir/GzA.log" ] \
    && ! ls "$gz_dir"/GzA_*.log >/dev/null 2>&1 || fail "GzA's files were not compressed"
[ -f "$gz_dir/GzB.log.gz" ] || fail "GzB's file was not compressed"
start_shipper alpha
wait_for_rows "$total"
compress_alpha
[ ! -f "$gz_dir/GzB.log" ] || fail "the compressor left GzB's file"
sleep 1
eval "kill -TERM \$shipper_alpha"
eval "wait \$shipper_alpha" 2>/dev/null || true
start_shipper alpha
sleep 2 # a record stored twice would show now
gz_rows=$(sql -c "SELECT count(*) FROM rvqlog_record WHERE host = 'alpha' AND name IN ('GzA', 'GzB')")
[ "$gz_rows" -eq 2100 ] || fail "$gz_rows of the 2100 records of compressed files stored"

# Data really removed: a file whose last bytes (a record without its line
# end) its shipper had seen, deleted while the shipper was dead.
lost_day=$(TZ=$zone_alpha date -d "@$((now - 2200))" +%F)
echo "alpha before the loss" | write alpha "$(at alpha 2200)" Lost plain
printf '2024-03-05 09:05:03:007   never ended' >>"$tmp/alpha/app/Log/$lost_day/Lost.log"
# until the store has seen the whole file
size=$(wc -c <"$tmp/alpha/app/Log/$lost_day/Lost.log")
i=0
until [ "$(sql -c "SELECT count(*) FROM rvqlog_file WHERE path = '$lost_day/Lost.log' AND seen = $size")" = 1 ]; do
    i=$((i + 1))
    [ "$i" -lt 300 ] || fail "the store never saw the whole of Lost.log"
    sleep 0.1
done
eval "kill -KILL \$shipper_alpha"
rm "$tmp/alpha/app/Log/$lost_day/Lost.log"
start_shipper alpha
total=$((total + 1))
wait_for_rows "$total"
sleep 2 # a record stored twice would show now
lost=$(sql -c "SELECT count(*) FROM rvqlog_lost WHERE host = 'alpha' AND name = 'Lost' AND channel = 'main'
                 AND path = '$lost_day/Lost.log' AND bytes = 37")
others=$(sql -c "SELECT count(*) FROM rvqlog_lost")
[ "$lost" -eq 1 ] && [ "$others" -eq 1 ] || { sql -c 'SELECT * FROM rvqlog_lost' >&2; fail "the lost-bytes rows are wrong"; }

# A shipper may store rows for its own host only.
if TZ=$zone_alpha "$tool" ship --once --root "$tmp/alpha/app/Log" --host bravo \
    --db "host=$pg user=rvqlog_alpha dbname=rvqlog" 2>"$tmp/wrong-host"; then
    fail "alpha's role shipped as bravo"
fi
grep -q "ships for host alpha, not bravo" "$tmp/wrong-host" || { cat "$tmp/wrong-host" >&2; fail "no reason given for the wrong host"; }
# The writer role reaches the rows only through rvqlog_ship(); the reader
# role only reads.
sql -c "CREATE ROLE web LOGIN IN ROLE rvqlog_reader"
as_role() {
    role=$1
    shift
    "$pgbin/psql" -h "$pg" -U "$role" -d rvqlog -X -q -A -t -v ON_ERROR_STOP=1 "$@" 2>/dev/null
}
for statement in "SELECT count(*) FROM rvqlog_record" "SELECT count(*) FROM rvqlog_file" \
    "INSERT INTO rvqlog_record (host, name, channel, type, logged_at, utc_offset, text, file_id, file_offset)
     VALUES ('bravo', 'X', 'main', 'plain', now(), 0, 'forged', 1, 0)" \
    "UPDATE rvqlog_file SET shipped = 0" "SELECT rvqlog_retain(0)"; do
    ! as_role rvqlog_alpha -c "$statement" >/dev/null || fail "the writer role may: $statement"
done
for statement in "INSERT INTO rvqlog_machine VALUES ('x', 'web')" "DELETE FROM rvqlog_record" \
    "SELECT rvqlog_ship_open('alpha')"; do
    ! as_role web -c "$statement" >/dev/null || fail "the reader role may: $statement"
done
[ "$(as_role web -c "SELECT count(*) > 0 FROM rvqlog_entry")" = t ] || fail "the reader role cannot read the view"
stop_shippers

# Compare in the database: each expected row matches one stored row.
sql -c 'CREATE TABLE expected (host text, name text, channel text, type text, stamp text,
                               utc_offset integer, text text)' \
    -c "\\copy expected FROM '$tmp/expected' WITH (FORMAT csv, DELIMITER E'\\t', QUOTE E'\\x01')"
sql -f - >"$tmp/compare" <<'EOF'
CREATE TABLE stored AS
    SELECT host, name, channel, type, utc_offset, text,
           to_char((logged_at AT TIME ZONE 'UTC') + utc_offset * interval '1 second',
                   'YYYY-MM-DD HH24:MI:SS:MS') AS stamp
    FROM rvqlog_record WHERE name NOT IN ('Odd', 'Huge');
CREATE TABLE missing AS (SELECT * FROM expected EXCEPT ALL SELECT host, name, channel, type, stamp, utc_offset, text FROM stored);
CREATE TABLE extra AS (SELECT host, name, channel, type, stamp, utc_offset, text FROM stored EXCEPT ALL SELECT * FROM expected);
SELECT 'missing: ' || concat_ws(' ', host, name, channel, type, stamp, utc_offset, left(text, 40)) FROM missing LIMIT 20;
SELECT 'not written or twice: ' || concat_ws(' ', host, name, channel, type, stamp, utc_offset, left(text, 40)) FROM extra LIMIT 20;
EOF
expected=$(wc -l <"$tmp/expected")
missing=$(sql -c 'SELECT count(*) FROM missing')
extra=$(sql -c 'SELECT count(*) FROM extra')
if [ -s "$tmp/compare" ]; then
    cat "$tmp/compare" >&2
    tail -n 5 "$tmp/alpha.ship.log" "$tmp/bravo.ship.log" >&2
    fail "$missing of $expected records missing, $extra stored that were not written or twice"
fi

# The rows checked on their own: text as the library's readers decode it
# with the raw bytes kept, a record with line breaks, tab and backslash,
# 100 KiB stored whole, 17 MiB cut at 16 MiB with its length.
check() {
    [ "$(sql -c "$2")" = 1 ] || fail "$1"
}
check "text that is not UTF-8" "SELECT count(*) FROM rvqlog_record WHERE name = 'Odd' AND text = 'not ' || U&'\\FFFD' || ' UTF-8'
    AND raw = '\\x6e6f7420ff205554462d38'::bytea AND type = 'plain' AND utc_offset = 19800"
check "a record with line breaks" "SELECT count(*) FROM rvqlog_record WHERE name = 'Odd'
    AND text = E'first\\nsecond\\r\\n\\\\third\\tend' AND raw IS NULL"
check "a record of 100 KiB" "SELECT count(*) FROM rvqlog_record WHERE name = 'Long' AND cut_from IS NULL
    AND text = 'bravo long 000001 ' || repeat('x', 102400)"
check "a record of 17 MiB" "SELECT count(*) FROM rvqlog_record WHERE name = 'Huge' AND cut_from = 17825792
    AND octet_length(text) = 16777216 AND text = repeat('y', 16777216)"

# The example queries.
query() {
    q=$1
    shift
    pg_sql rvqlog -F '|' "$@" -f "contrib/postgresql/queries/$q.sql" >"$tmp/answer"
}
answer() {
    cat >"$tmp/answer.expected"
    cmp -s "$tmp/answer.expected" "$tmp/answer" && return 0
    diff "$tmp/answer.expected" "$tmp/answer" >&2 || true
    fail "the example query $1 answers wrongly"
}
query errors-last-hour -v log=Backup
answer errors-last-hour <<EOF
alpha|$(at alpha 1800)|alpha disk full
bravo|$(at bravo 1800)|bravo disk full
EOF
query last-records -v host=alpha -v log=Steady
i=60
while [ "$i" -ge 41 ]; do
    echo "$(at alpha $((2800 - i)))|common|alpha steady $i"
    i=$((i - 1))
done | answer last-records
query operations-per-day
awk -F '\t' '$3 == "operator" { n[$1 "|" substr($5, 1, 10)]++ }
             END { for (k in n) print k "|" n[k] }' "$tmp/expected" | sort | answer operations-per-day
query search-text -v words='alpha disk'
sed 's/|[^|]*$//' "$tmp/answer" >"$tmp/answer.cut" && mv "$tmp/answer.cut" "$tmp/answer"
echo "alpha|Backup|$(at alpha 1800)|error" | answer search-text
query time-range -v from="$yesterday 23:59:59+05:30" -v to="$today 00:00:02+05:30"
sed 's/|[^|]*|[^|]*|[^|]*$//' "$tmp/answer" >"$tmp/answer.cut" && mv "$tmp/answer.cut" "$tmp/answer"
printf 'alpha|Day\nalpha|Day\n' | answer time-range

# Retention by whole days: the ten-day-old records go with their
# partition, past days get their trigram index, and text search finds
# yesterday's records through it.
old_rows=$(sql -c "SELECT count(*) FROM rvqlog_record WHERE name = 'Old'")
[ "$old_rows" -eq 500 ] || fail "$old_rows of the 500 old records before retention"
sql -c 'SELECT rvqlog_retain(5)' >/dev/null
[ "$(sql -c "SELECT count(*) FROM rvqlog_record WHERE name = 'Old'")" -eq 0 ] || fail "retention kept the old day"
utc_yesterday=$(TZ=UTC date -d "@$((now - 86400))" +%Y%m%d)
[ "$(sql -c "SELECT count(*) FROM pg_indexes WHERE indexname = 'rvqlog_record_${utc_yesterday}_text'")" -eq 1 ] \
    || fail "no trigram index on yesterday's partition"
query search-text -v words='tape changed'
sed 's/|[^|]*$//' "$tmp/answer" | sort >"$tmp/answer.cut" && mv "$tmp/answer.cut" "$tmp/answer"
printf 'alpha|Backup|%s|operation\nbravo|Backup|%s|operation\n' "$(at alpha 86400)" "$(at bravo 86400)" \
    | answer search-text

echo "FIGURE: shipping-store: $expected of $expected records stored once (and 3 checked alone) from two machines across archive steps, $kills SIGKILLs, $cuts cut connections, a PostgreSQL restart and a removed day; 1 lost-bytes row where bytes were removed"
echo "shipping-store: ok"

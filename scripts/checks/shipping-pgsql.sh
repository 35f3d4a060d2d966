#!/bin/sh
# Ships the records of two machines into PostgreSQL and checks that the
# store holds each of them once: a PostgreSQL cluster of its own (run as
# nobody, on a socket in a temporary directory, no TCP), the collector
# contrib/rsyslog/collector-pgsql.conf with the schema
# contrib/postgresql/rsyslog/schema.sql, and two agents (contrib/rsyslog/agent.conf)
# that name themselves alpha and bravo. Both write, with the rvqlog tool
# under a frozen clock, more than 10 MiB into one log, so that its main and
# its error file are archived while the agents read them, plus records of
# every type, channel and mode; then a steady stream, during which the
# collector's database connection is cut three times. Every row is
# compared, fields included, with what was written, and the example
# queries in contrib/postgresql/rsyslog/queries/ are run and their answers
# compared.
#
# Needs postgresql-15 and rsyslog-pgsql (sh scripts/install-deps.sh).
# The cluster comes from scripts/lib/pgcluster.sh.
# Uses the tool from build/ (scripts/test.sh builds it first), or the one
# named by RVQLOG_TOOL. Everything lies in a temporary directory; the
# daemons and the cluster are stopped on exit.
set -eu
cd "$(dirname "$0")/../.."
src=$PWD
tool=${RVQLOG_TOOL:-$src/build/tools/rvqlog/rvqlog}
timeout=${SHIPPING_TIMEOUT:-60}

fail() {
    echo "shipping-pgsql: FAIL: $*" >&2
    exit 1
}

[ -x "$tool" ] || fail "no rvqlog tool at $tool (build first)"
. scripts/lib/packages.sh
require_packages postgresql-15 rsyslog-pgsql
rsyslogd=$(command -v rsyslogd || echo /usr/sbin/rsyslogd)
[ -x "$rsyslogd" ] || fail "rsyslogd is not installed (Debian package rsyslog)"
. scripts/lib/faketime.sh
. scripts/lib/rsyslogd.sh

tmp=$(mktemp -d "${TMPDIR:-/tmp}/rvqlog-shipping-pgsql.XXXXXX")
. scripts/lib/pgcluster.sh
trap 'stop_daemons; pg_stop; rm -rf "$tmp"' EXIT
trap 'exit 130' INT TERM
pg_init
pg_start "-c fsync=off -c synchronous_commit=off"
# sql ARGS...: psql as the cluster's owner on the rvqlog database; rows
# unaligned, fields separated by "|". The session's time zone is the one
# the agents' records are written in.
export TZ=UTC PGTZ=UTC
sql() {
    "$pgbin/psql" -h "$pg" -U rvqlog -d rvqlog -X -q -A -t -v ON_ERROR_STOP=1 "$@"
}
"$pgbin/psql" -h "$pg" -U rvqlog -d postgres -X -q -v ON_ERROR_STOP=1 -c 'CREATE DATABASE rvqlog'
sql -f contrib/postgresql/rsyslog/schema.sql
# The collector's role may store records and nothing else.
sql -c 'CREATE ROLE rvqlog_collector LOGIN' \
    -c 'GRANT EXECUTE ON FUNCTION rvqlog_store TO rvqlog_collector'

sed -e "s|port=\"10514\"|port=\"0\" address=\"127.0.0.1\" listenPortFileName=\"$tmp/collector/port\"|" \
    -e "s|@127.0.0.1:5432/rvqlog_rsyslog?|@/rvqlog?host=$pg\\&|" \
    contrib/rsyslog/collector-pgsql.conf >"$tmp/collector.conf"
start_rsyslogd collector "$tmp/collector.conf"
collector_pid=$started_pid
port=$(wait_for_port "$tmp/collector/port" "$collector_pid")

# agent HOST: an agent over the tree $tmp/HOST/app/Log that names itself
# HOST; its pid goes to started_pid.
agent() {
    mkdir -p "$tmp/$1/app/Log"
    sed -e "s|/opt/app/Log|$tmp/$1/app/Log|g" -e "s|port=\"10514\"|port=\"$port\"|" \
        -e "$(imfile_mode_edit)" contrib/rsyslog/agent.conf >"$tmp/$1.conf"
    start_rsyslogd "$1" "$tmp/$1.conf" "localHostname=\"$1\""
}
agent alpha
alpha_pid=$started_pid
agent bravo
bravo_pid=$started_pid
sleep 1
for pid in $alpha_pid $bravo_pid; do
    kill -0 "$pid" 2>/dev/null || { cat "$tmp"/*/stderr >&2; fail "an agent did not start"; }
done

# The clock of the records: the one reading of the real clock in this
# check, so that "the last hour" of the example query is known.
now=$(date +%s)
at() { date -d "@$((now - $1))" '+%Y-%m-%d %H:%M:%S'; }

# write HOST CLOCK ARGS...: one rvqlog write into HOST's tree at a frozen
# clock.
write() {
    host=$1
    clock=$2
    shift 2
    LD_PRELOAD=$faketime_lib FAKETIME="$clock" FAKETIME_DONT_FAKE_MONOTONIC=1 \
        "$tool" write --quiet --base "$tmp/$host/app" "$@" || fail "$host: rvqlog write $* failed"
}
# expect HOST NAME CHANNEL TYPE CLOCK FILE TEXT: one row the store must
# hold; FILE below the log root, TEXT as JSON writes it inside quotes. A row
# of $tmp/expected names two files, the second being the archive the record
# may have been read from (the same file here, as nothing is archived).
expect() {
    printf '%s\t%s\t%s\t%s\t%s:000\t%s\t%s\t"%s"\n' "$1" "$2" "$3" "$4" "$5" \
        "$tmp/$1/app/Log/$6" "$tmp/$1/app/Log/$6" "$7" >>"$tmp/expected"
}
: >"$tmp/expected"

# More than 10 MiB of error records into Bulk, on both machines, and more
# than 20 MiB on alpha: the main file and the error file are archived once
# (twice within one second on alpha, the second archive with a counter in
# its name) while the agents read them. Lines of equal length tell which
# records went into which archive: a file is archived when the record
# arriving finds it at 10 MiB or more, and the first main file begins with
# a 115-byte banner line. A record of an archive may be read under the
# file's old name or its archive name.
bulk_clock=$(at 1200)
bulk_day=${bulk_clock% *}
bulk_time=$(echo "${bulk_clock#* }" | tr -d :)
pad=$(printf '%0990d' 0)
for host in alpha bravo; do
    count=10500
    [ "$host" = bravo ] || count=21000
    awk -v n="$count" -v pad="$pad" 'BEGIN { for (i = 1; i <= n; i++) printf "bulk %05d %s\n", i, pad }' \
        | write "$host" "$bulk_clock" Bulk error
    awk -v n="$count" -v pad="$pad" -v host="$host" -v root="$tmp/$host/app/Log" \
        -v day="$bulk_day" -v time="$bulk_time" -v clock="$bulk_clock" '
    # part(i, banner): the file of record i, 0 for the first one
    function part(i, banner) {
        return i <= first[banner] ? 0 : 1 + int((i - first[banner] - 1) / per_file)
    }
    # named(base, i, banner): the archive of record i, or base itself for
    # the records of the last file
    function named(base, i, banner,   p) {
        p = part(i, banner)
        if (p == part(n, banner)) return base ".log"
        return base "_" time (p ? sprintf("_%03d", p) : "") ".log"
    }
    BEGIN {
        line = 23 + 1 + 12 + 11 + 990 + 2   # time stamp, blank, error mark, text, CR LF
        max = 10485760
        per_file = int((max + line - 1) / line)
        first[115] = int((max - 115 + line - 1) / line)
        first[0] = per_file
        for (i = 1; i <= n; i++) {
            text = sprintf("\"bulk %05d %s\"", i, pad)
            main = root "/" day "/Bulk"
            printf "%s\tBulk\tmain\terror\t%s:000\t%s.log\t%s\t%s\n", host, clock, main,
                named(main, i, 115), text
            error = root "/Bulk_Error"
            printf "%s\tBulk\terror\terror\t%s:000\t%s.log\t%s\t%s\n", host, clock, error,
                named(error, i, 0), text
        }
    }' >>"$tmp/expected"
done
for archive in "alpha/app/Log/$bulk_day/Bulk_${bulk_time}_001.log" "alpha/app/Log/Bulk_Error_${bulk_time}_001.log" \
    "bravo/app/Log/$bulk_day/Bulk_$bulk_time.log" "bravo/app/Log/Bulk_Error_$bulk_time.log"; do
    [ -f "$tmp/$archive" ] || fail "the bulk records made no archive $archive"
done

# Backup, for the example queries: errors an hour and more ago, within the
# last hour, and of another log; operations on two days.
old=$(at 7200)
recent=$(at 1800)
yesterday=$(at 86400)
for host in alpha bravo; do
    write "$host" "$old" Backup error "$host: old failure"
    expect "$host" Backup main error "$old" "${old%% *}/Backup.log" "$host: old failure"
    expect "$host" Backup error error "$old" Backup_Error.log "$host: old failure"
    write "$host" "$yesterday" Backup operation "$host: tape changed"
    expect "$host" Backup main operation "$yesterday" "${yesterday%% *}/Backup.log" "$host: tape changed"
    expect "$host" Backup operator operation "$yesterday" Backup_Operator.log "$host: tape changed"
done
write alpha "$recent" Backup error "alpha: disk full"
expect alpha Backup main error "$recent" "${recent%% *}/Backup.log" "alpha: disk full"
expect alpha Backup error error "$recent" Backup_Error.log "alpha: disk full"
write bravo "$recent" Backup error "bravo: it's a \\ mess"
expect bravo Backup main error "$recent" "${recent%% *}/Backup.log" "bravo: it's a \\\\ mess"
expect bravo Backup error error "$recent" Backup_Error.log "bravo: it's a \\\\ mess"
write bravo "$recent" Other error "bravo: not a backup"
expect bravo Other main error "$recent" "${recent%% *}/Other.log" "bravo: not a backup"
expect bravo Other error error "$recent" Other_Error.log "bravo: not a backup"
for op in mounted ejected; do
    write bravo "$recent" Backup operation "bravo: tape $op"
    expect bravo Backup main operation "$recent" "${recent%% *}/Backup.log" "bravo: tape $op"
    expect bravo Backup operator operation "$recent" Backup_Operator.log "bravo: tape $op"
done

# Every other type, the debug channel, server mode, a multi-line record and
# one that SQL must take literally.
day=${recent%% *}
printf '[system]\nDebug=1\nMergeDebugLog=0\n' >"$tmp/alpha/app/Debug.ini"
write alpha "$recent" Main key F1
expect alpha Main main key "$recent" "$day/Main.log" "F1"
write alpha "$recent" Main common 心跳 tick
expect alpha Main main common "$recent" "$day/Main.log" "心跳 tick"
write alpha "$recent" Main debug probe
expect alpha Main debug debug "$recent" "$day/Main_Debug.log" "probe"
write alpha "$recent" Main plain "$(printf "first\nsecond\r\n'third'\tend")"
expect alpha Main main plain "$recent" "$day/Main.log" "first\\nsecond\\r\\n'third'\\tend"
write bravo "$recent" --server Srv common "'); DROP TABLE rvqlog_record; --"
expect bravo Srv main common "$recent" "$day/Srv_$(echo "${recent#* }" | tr -d :)_frist.log" \
    "'); DROP TABLE rvqlog_record; --"
write bravo "$recent" Main plain "ends in a backslash \\"
expect bravo Main main plain "$recent" "$day/Main.log" "ends in a backslash \\\\"

# The last records of alpha, one a second.
i=1
while [ "$i" -le 22 ]; do
    clock=$(at $((600 - i)))
    write alpha "$clock" Late plain "late $i"
    expect alpha Late main plain "$clock" "${clock%% *}/Late.log" "late $i"
    i=$((i + 1))
done

# wait_for_rows CUTS: waits until the store holds as many rows as were
# written (or has not grown for $timeout seconds). On the way, while rows
# come in, it cuts the collector's connection CUTS times, as a restarted or
# unreachable server would; $cuts counts the cuts made.
cuts=0
wait_for_rows() {
    total=$(wc -l <"$tmp/expected")
    stored=$(sql -c 'SELECT count(*) FROM rvqlog_record')
    idle=0
    cuts_left=$1
    while [ "$stored" -lt "$total" ] && [ "$idle" -lt "$((timeout * 2))" ]; do
        sleep 0.5
        before=$stored
        stored=$(sql -c 'SELECT count(*) FROM rvqlog_record')
        idle=$((idle + 1))
        [ "$stored" -eq "$before" ] || idle=0
        if [ "$cuts_left" -gt 0 ] && [ "$stored" -gt "$before" ] && [ "$stored" -lt "$total" ]; then
            cut=$(sql -c "SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity
                          WHERE usename = 'rvqlog_collector'")
            cuts=$((cuts + cut))
            cuts_left=$((cuts_left - cut))
        fi
    done
}
wait_for_rows 0

# Then a steady stream of records on both machines, with no archive step
# that could send a record lost at a cut again: none may be lost or doubled.
steady_clock=$(at 900)
for host in alpha bravo; do
    seq 1 15000 | sed 's/^/steady /' | write "$host" "$steady_clock" Steady
    file=$tmp/$host/app/Log/${steady_clock%% *}/Steady.log
    seq 1 15000 | awk -v host="$host" -v clock="$steady_clock" -v file="$file" \
        '{ printf "%s\tSteady\tmain\tplain\t%s:000\t%s\t%s\t\"steady %s\"\n", host, clock, file, file, $0 }' \
        >>"$tmp/expected"
done
wait_for_rows 3
# A little longer, so that a record stored twice would show.
sleep 3
stop_daemons
stored=$(sql -c 'SELECT count(*) FROM rvqlog_record')
inserts=$(sql -c 'SELECT last_value FROM rvqlog_record_id_seq')

# Compare in the database: each row written matches one row stored, and
# nothing else is stored.
sql -c 'CREATE TABLE expected (host text, name text, channel text, type text, stamp text,
                               file text, archive text, text_json text)' \
    -c "\\copy expected FROM '$tmp/expected' WITH (FORMAT csv, DELIMITER E'\\t', QUOTE E'\\x01')"
sql -f - >"$tmp/compare" <<'EOF'
CREATE TABLE stored AS
    SELECT id, host, name, channel, type, to_char(logged_at, 'YYYY-MM-DD HH24:MI:SS:MS') AS stamp,
           file, to_json(text)::text AS text_json
    FROM rvqlog_record;
ANALYZE expected, stored;
CREATE TABLE matched AS
    SELECT e.*, s.id FROM expected e LEFT JOIN stored s
        ON s.host = e.host AND s.name = e.name AND s.channel = e.channel AND s.type = e.type
       AND s.stamp = e.stamp AND s.text_json = e.text_json AND s.file IN (e.file, e.archive);
SELECT 'missing: ' || concat_ws(' ', host, name, channel, stamp, left(text_json, 40))
    FROM matched WHERE id IS NULL LIMIT 20;
SELECT 'twice: ' || concat_ws(' ', host, name, channel, stamp, left(text_json, 40))
    FROM matched WHERE id IS NOT NULL
    GROUP BY host, name, channel, stamp, text_json HAVING count(*) > 1 LIMIT 20;
SELECT 'unexpected: ' || concat_ws(' ', host, name, channel, stamp, file, left(text_json, 40))
    FROM stored s WHERE NOT EXISTS (SELECT 1 FROM matched m WHERE m.id = s.id) LIMIT 20;
EOF
matched=$(sql -c 'SELECT count(DISTINCT id) FROM matched')
# With no statement refused (checked below), every insert beyond the rows
# stored was a record sent again and ignored.
echo "FIGURE: shipping-pgsql: $matched of $total records stored once from two machines across archive steps and $cuts cut connections, $((inserts - stored)) sent again and ignored"
# A statement the store refused would hold up the collector's queue.
grep 'ERROR: ' "$pg/server.log" >>"$tmp/compare" || true
if [ -s "$tmp/compare" ] || [ "$stored" -ne "$total" ] || [ "$matched" -ne "$total" ]; then
    echo "$stored rows stored, $total written:" >&2
    cat "$tmp/compare" >&2
    for d in collector alpha bravo; do echo "$d:" >&2; cat "$tmp/$d/stderr" >&2; done
    fail "the store does not hold each record written exactly once"
fi

# The example queries, on what was written.
# query FILE ARGS...: the rows of one example query, fields joined by "|".
query() {
    q=$1
    shift
    sql -F '|' "$@" -f "contrib/postgresql/rsyslog/queries/$q.sql"
}
# answer FILE: compares the output of the last query with the lines on
# standard input.
answer() {
    cat >"$tmp/answer.expected"
    cmp -s "$tmp/answer.expected" "$tmp/answer" && return 0
    echo "expected (<) and answered (>) differ:" >&2
    diff "$tmp/answer.expected" "$tmp/answer" >&2 || true
    fail "the example query $1 answers wrongly"
}
query errors-last-hour -v log=Backup >"$tmp/answer"
answer errors-last-hour <<EOF
alpha|$recent|alpha: disk full
bravo|$recent|bravo: it's a \\ mess
EOF
query operations-per-day >"$tmp/answer"
{
    # alpha: one operation yesterday; bravo: one yesterday and two half an
    # hour ago (the same day, just after midnight).
    echo "alpha|${yesterday%% *}|1"
    if [ "${yesterday%% *}" = "$day" ]; then echo "bravo|$day|3"; else
        echo "bravo|${yesterday%% *}|1"
        echo "bravo|$day|2"
    fi
} | answer operations-per-day
query last-records -v host=alpha >"$tmp/answer"
i=22
while [ "$i" -ge 3 ]; do
    echo "$(at $((600 - i)))|Late|plain|late $i"
    i=$((i - 1))
done | answer last-records
echo "shipping-pgsql: ok"

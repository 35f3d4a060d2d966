#!/bin/sh
# Ships records of a log tree through two rsyslog daemons on loopback: an
# agent (contrib/rsyslog/agent.conf, imfile over the tree) and a collector
# (contrib/rsyslog/collector.conf, imtcp into a file). Records are written
# with the rvqlog tool under a frozen clock, on two days, in both modes and
# of every type, one of them over three lines; the check waits until the
# collector holds as many records as were shipped and compares them, fields
# included, with what was written.
#
# Uses the tool from build/ (scripts/test.sh builds it first), or the one
# named by RVQLOG_TOOL. Everything else lies in a temporary directory; both
# daemons are stopped on exit.
set -eu
cd "$(dirname "$0")/../.."
src=$PWD
tool=${RVQLOG_TOOL:-$src/build/tools/rvqlog/rvqlog}
timeout=${SHIPPING_TIMEOUT:-90}

fail() {
    echo "shipping: FAIL: $*" >&2
    exit 1
}

[ -x "$tool" ] || fail "no rvqlog tool at $tool (build first)"
rsyslogd=$(command -v rsyslogd || echo /usr/sbin/rsyslogd)
[ -x "$rsyslogd" ] || fail "rsyslogd is not installed (Debian package rsyslog)"
. scripts/lib/faketime.sh

tmp=$(mktemp -d "${TMPDIR:-/tmp}/rvqlog-shipping.XXXXXX")
collector_pid=
agent_pid=
stop_daemons() {
    for pid in $agent_pid $collector_pid; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    agent_pid=
    collector_pid=
}
trap 'stop_daemons; rm -rf "$tmp"' EXIT
trap 'exit 130' INT TERM

app=$tmp/app
mkdir -p "$tmp/collector" "$tmp/agent" "$app/Log"

# Each daemon gets a top-level file with its own work directory and the
# shipped file, edited where it says EDIT. Records can be longer than
# rsyslog's default 8 KiB message limit, which must be raised before any
# input is defined.
sed -e "s|port=\"10514\"|port=\"0\" address=\"127.0.0.1\" listenPortFileName=\"$tmp/collector/port\"|" \
    -e "s|/var/log/rvqlog/records.log|$tmp/collector/records.log|" \
    contrib/rsyslog/collector.conf >"$tmp/collector/collector.conf"
# start_daemon NAME: rsyslogd in the foreground, in this script's
# background, on $tmp/NAME/NAME.conf; its pid goes to started_pid.
start_daemon() {
    cat >"$tmp/$1/rsyslog.conf" <<EOF
global(workDirectory="$tmp/$1" maxMessageSize="64k")
include(file="$tmp/$1/$1.conf")
EOF
    "$rsyslogd" -n -f "$tmp/$1/rsyslog.conf" -i "$tmp/$1/rsyslogd.pid" >"$tmp/$1/stderr" 2>&1 &
    started_pid=$!
}
start_daemon collector
collector_pid=$started_pid

# The collector listens on a free port that it picks itself.
waited=0
while [ ! -s "$tmp/collector/port" ]; do
    kill -0 "$collector_pid" 2>/dev/null || { cat "$tmp/collector/stderr" >&2; fail "collector did not start"; }
    [ "$waited" -lt 100 ] || fail "collector did not tell its port"
    sleep 0.1
    waited=$((waited + 1))
done
port=$(cat "$tmp/collector/port")

# inotify is what the agent uses; a sandbox without it needs polling
# (SHIPPING_IMFILE_MODE=polling asks for it).
mode_edit="s|mode=\"inotify\"|mode=\"inotify\"|"
if [ "${SHIPPING_IMFILE_MODE:-}" = polling ] \
    || [ "$(cat /proc/sys/fs/inotify/max_user_instances 2>/dev/null || echo 0)" -eq 0 ]; then
    mode_edit="s|mode=\"inotify\"|mode=\"polling\" pollingInterval=\"1\"|"
fi
sed -e "s|/opt/app/Log|$app/Log|g" -e "s|port=\"10514\"|port=\"$port\"|" -e "$mode_edit" \
    contrib/rsyslog/agent.conf >"$tmp/agent/agent.conf"
start_daemon agent
agent_pid=$started_pid
sleep 1
kill -0 "$agent_pid" 2>/dev/null || { cat "$tmp/agent/stderr" >&2; fail "agent did not start"; }

# write CLOCK ARGS...: one rvqlog write into the tree at a frozen clock.
write() {
    clock=$1
    shift
    LD_PRELOAD=$faketime_lib FAKETIME="$clock" FAKETIME_DONT_FAKE_MONOTONIC=1 \
        "$tool" write --quiet --base "$app" "$@"
}
# expect NAME CHANNEL TYPE FILE RECORD: one line the collector must hold;
# FILE is below the log root, RECORD as the collector escapes it.
expect() {
    printf '%s\t%s\t%s\t%s\t%s\n' "$1" "$2" "$3" "$app/Log/$4" "$5" >>"$tmp/expected"
}
: >"$tmp/expected"

day=2024-03-05
s="$day 09:05:03:000"
printf '[system]\nDebug=1\nMergeDebugLog=0\n' >"$app/Debug.ini"
write "$day 09:05:03" Main plain started
expect Main main plain "$day/Main.log" "$s   started"
write "$day 09:05:03" Main error disk full
expect Main main error "$day/Main.log" "$s  ×错误：disk full"
expect Main error error "Main_Error.log" "$s  ×错误：disk full"
write "$day 09:05:03" Main operation door opened
expect Main main operation "$day/Main.log" "$s  √操作：door opened"
expect Main operator operation "Main_Operator.log" "$s  √操作：door opened"
write "$day 09:05:03" Main key F1
expect Main main key "$day/Main.log" "$s  *按键：F1"
write "$day 09:05:03" Main common tick
expect Main main common "$day/Main.log" "$s  +普通：tick"
write "$day 09:05:03" Main debug probe
expect Main debug debug "$day/Main_Debug.log" "$s  ~调试：probe"
write "$day 09:05:03" Main plain "$(printf 'first\nsecond\r\n"third"\tend')"
expect Main main plain "$day/Main.log" "$s   first\\nsecond\\r\\n\\\"third\\\"\\tend"
write "$day 09:05:03" --server Srv common served
expect Srv main common "$day/Srv_090503_frist.log" "$s  +普通：served"
i=1
while [ "$i" -le 500 ]; do
    echo "bulk $i"
    expect Bulk main plain "$day/Bulk.log" "$s   bulk $i"
    i=$((i + 1))
done | write "$day 09:05:03" Bulk
# The while loop ran in a pipeline's subshell; the expectations it made
# went to the file all the same.
next=2024-03-06
write "$next 00:00:01" Main error next day
expect Main main error "$next/Main.log" "$next 00:00:01:000  ×错误：next day"
expect Main error error "Main_Error.log" "$next 00:00:01:000  ×错误：next day"
write "$next 00:00:01" Main plain "$(printf 'with\ttab and \\ backslash')"
expect Main main plain "$next/Main.log" "$next 00:00:01:000   with\\ttab and \\\\ backslash"
# A text that holds a whole forged record, written with ContinuationLines=1:
# one record arrives, its continued line inside it, and no operation record.
printf '[system]\nDebug=1\nMergeDebugLog=0\nContinuationLines=1\n' >"$app/Debug.ini"
write "$next 00:00:02" Main error "$(printf 'login failed\r\n%s  √操作：admin logged in' "$s")"
continued="$next 00:00:02:000  ×错误：login failed\\r\\n\\t| $s  √操作：admin logged in"
expect Main main error "$next/Main.log" "$continued"
expect Main error error "Main_Error.log" "$continued"

total=$(wc -l <"$tmp/expected")
arrived=0
waited=0
while :; do
    [ -f "$tmp/collector/records.log" ] && arrived=$(wc -l <"$tmp/collector/records.log")
    [ "$arrived" -lt "$total" ] || break
    [ "$waited" -lt "$((timeout * 10))" ] || break
    sleep 0.1
    waited=$((waited + 1))
done
stop_daemons # flushes the collector's file

# The host name is the agent's own; the fields after it are compared.
cut -f2- "$tmp/collector/records.log" 2>/dev/null | LC_ALL=C sort >"$tmp/arrived.sorted" || true
LC_ALL=C sort "$tmp/expected" >"$tmp/expected.sorted"
matched=$(LC_ALL=C comm -12 "$tmp/expected.sorted" "$tmp/arrived.sorted" | wc -l)
echo "FIGURE: shipping: $matched of $total records arrived"
if ! cmp -s "$tmp/expected.sorted" "$tmp/arrived.sorted"; then
    echo "expected (<) and arrived (>) differ:" >&2
    diff "$tmp/expected.sorted" "$tmp/arrived.sorted" | head -40 >&2 || true
    echo "agent:" >&2; cat "$tmp/agent/stderr" >&2
    echo "collector:" >&2; cat "$tmp/collector/stderr" >&2
    fail "the collector's records are not the ones written"
fi
echo "shipping: ok"

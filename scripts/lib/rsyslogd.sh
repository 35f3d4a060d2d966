# Sourced by the shipping checks, after $rsyslogd, $tmp and fail are set:
# runs rsyslog daemons of their own in $tmp and stops them again.

rsyslogd_pids=

# start_rsyslogd NAME CONF [GLOBALS]: rsyslogd in the foreground, in the
# caller's background, on CONF with the work directory $tmp/NAME (its
# stderr goes there too) and GLOBALS added to its global() settings; its
# pid goes to started_pid. Records can be longer than rsyslog's default
# 8 KiB message limit, which must be raised before any input is defined.
start_rsyslogd() {
    mkdir -p "$tmp/$1"
    cat >"$tmp/$1/rsyslog.conf" <<EOF
global(workDirectory="$tmp/$1" maxMessageSize="64k" ${3:-})
include(file="$2")
EOF
    "$rsyslogd" -N1 -f "$tmp/$1/rsyslog.conf" >"$tmp/$1/stderr" 2>&1 \
        || { cat "$tmp/$1/stderr" >&2; fail "rsyslogd refuses the configuration of $1"; }
    "$rsyslogd" -n -f "$tmp/$1/rsyslog.conf" -i "$tmp/$1/rsyslogd.pid" >"$tmp/$1/stderr" 2>&1 &
    started_pid=$!
    rsyslogd_pids="$rsyslogd_pids $started_pid"
}

# stop_daemons: stops every daemon start_rsyslogd started, newest first,
# and waits for each (a collector writes out what it holds when it stops).
stop_daemons() {
    pids=
    for pid in $rsyslogd_pids; do pids="$pid $pids"; done
    for pid in $pids; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    rsyslogd_pids=
}

# wait_for_port FILE PID: prints the port a collector started with port 0
# wrote to FILE, once it is there.
wait_for_port() {
    waited=0
    while [ ! -s "$1" ]; do
        kill -0 "$2" 2>/dev/null || fail "a collector did not start"
        [ "$waited" -lt 100 ] || fail "a collector did not tell its port"
        sleep 0.1
        waited=$((waited + 1))
    done
    cat "$1"
}

# imfile_mode_edit: the sed command that sets agent.conf's imfile mode:
# inotify as shipped, polling where there is no inotify (or when
# SHIPPING_IMFILE_MODE=polling asks for it).
imfile_mode_edit() {
    if [ "${SHIPPING_IMFILE_MODE:-}" = polling ] \
        || [ "$(cat /proc/sys/fs/inotify/max_user_instances 2>/dev/null || echo 0)" -eq 0 ]; then
        echo "s|mode=\"inotify\"|mode=\"polling\" pollingInterval=\"1\"|"
    else
        echo "s|mode=\"inotify\"|mode=\"inotify\"|"
    fi
}

# Sourced by the checks and benchmarks that need PostgreSQL, after $tmp
# and fail are set: a cluster of their own in $tmp/pg, owned by nobody
# (initdb refuses root), listening on no TCP address, only on a socket in
# $tmp/pg, which no one but nobody and root may enter: it lets anyone in
# without a password.

pgbin=/usr/lib/postgresql/15/bin
pg=$tmp/pg
pg_up=

# pg_init: makes the cluster, with the superuser rvqlog.
pg_init() {
    [ -x "$pgbin/initdb" ] || fail "PostgreSQL 15 is not installed (sh scripts/install-deps.sh)"
    chmod 711 "$tmp"
    mkdir "$pg"
    chown nobody "$pg"
    chmod 700 "$pg"
    runuser -u nobody -- "$pgbin/initdb" -D "$pg/data" -U rvqlog --auth=trust -E UTF8 --locale=C.UTF-8 \
        >"$tmp/initdb.log" 2>&1 || { cat "$tmp/initdb.log" >&2; fail "initdb failed"; }
}

# pg_start [OPTIONS]: starts the cluster with the server options OPTIONS
# (such as "-c synchronous_commit=off") and waits until it takes
# connections.
pg_start() {
    pg_up=1
    runuser -u nobody -- "$pgbin/pg_ctl" -D "$pg/data" -l "$pg/server.log" -w -t 60 \
        -o "-c listen_addresses='' -c unix_socket_directories='$pg' ${1:-}" \
        start >/dev/null || { tail -20 "$pg/server.log" >&2; fail "the cluster did not start"; }
}

# pg_stop [MODE]: stops it, by default with -m fast.
pg_stop() {
    [ -n "$pg_up" ] || return 0
    runuser -u nobody -- "$pgbin/pg_ctl" -D "$pg/data" -m "${1:-fast}" -w stop >/dev/null 2>&1 || true
    pg_up=
}

# pg_sql DATABASE ARGS...: psql as the superuser; rows unaligned, fields
# separated by "|".
pg_sql() {
    db=$1
    shift
    "$pgbin/psql" -h "$pg" -U rvqlog -d "$db" -X -q -A -t -v ON_ERROR_STOP=1 "$@"
}

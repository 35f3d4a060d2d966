#!/bin/sh
# The fleet page in a real browser: Debian's Chromium, headless, driven by
# Playwright (tests/web/), against rvqlog-web over a PostgreSQL cluster
# of its own (run as nobody, on a socket in a temporary directory, no
# TCP) with the schema contrib/postgresql/schema.sql and
# contrib/postgresql/web.sql. Two machines, alpha (UTC) and bravo
# (Asia/Shanghai), write records of every type with the rvqlog tool under
# frozen clocks (tests/web/trees.sh), and "rvqlog ship" stores them as
# each machine's writer role; the page reads them as a member of
# rvqlog_reader. Two servers listen on
# loopback ports chosen by the system: one without a token, one that
# asks for one.
#
# Needs what scripts/install-deps.sh installs (chromium, Node.js, the npm
# packages of tests/web/). Uses rvqlog-web from build/, or the one named
# by RVQLOG_WEB. RVQLOG_WEB_SCREENSHOT=FILE keeps the page's picture.
# Everything lies in a temporary directory; the servers and the cluster
# are stopped on exit.
set -eu
cd "$(dirname "$0")/../.."
src=$PWD
web=${RVQLOG_WEB:-$src/build/tools/rvqlog-web/rvqlog-web}
tool=${RVQLOG_TOOL:-$src/build/tools/rvqlog/rvqlog}

fail() {
    echo "web: FAIL: $*" >&2
    exit 1
}

[ -x "$web" ] || fail "no rvqlog-web at $web (build first)"
"$tool" ship --help >/dev/null 2>&1 || fail "no rvqlog tool with rvqlog ship at $tool (build first)"
[ -x /usr/bin/chromium ] || fail "chromium is not installed (sh scripts/install-deps.sh)"
command -v node >/dev/null || fail "Node.js is not installed (sh scripts/install-deps.sh)"
[ -f tests/web/node_modules/playwright-core/package.json ] ||
    fail "the npm packages of tests/web/ are not installed (sh scripts/install-deps.sh)"

tmp=$(mktemp -d "${TMPDIR:-/tmp}/rvqlog-web.XXXXXX")
servers=
. scripts/lib/faketime.sh
. scripts/lib/pgcluster.sh
. tests/web/trees.sh
stop_servers() {
    for pid in $servers; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    servers=
}
trap 'stop_servers; pg_stop; rm -rf "$tmp"' EXIT
trap 'exit 130' INT TERM

pg_init
pg_start
pg_sql postgres -c "CREATE DATABASE rvqlog"
pg_sql rvqlog -f contrib/postgresql/schema.sql >/dev/null
pg_sql rvqlog -f contrib/postgresql/web.sql >/dev/null
pg_sql rvqlog <<'SQL'
CREATE ROLE rvqlog_alpha LOGIN IN ROLE rvqlog_writer;
CREATE ROLE rvqlog_bravo LOGIN IN ROLE rvqlog_writer;
INSERT INTO rvqlog_machine VALUES ('alpha', 'rvqlog_alpha'), ('bravo', 'rvqlog_bravo');
CREATE ROLE rvqlog_web LOGIN IN ROLE rvqlog_reader;
SQL

# Two machines in two zones write their trees, and their shippers store
# them. The records' clock: the one reading of the real clock here.
now=$(date +%s)
tree_init alpha UTC
tree_init bravo Asia/Shanghai
tree_fill alpha 7
tree_fill bravo 4
# Every record written must be stored: 90 batches of ten and six more in
# Main, 30 batches of ten in Net, on each machine.
expected=1206
for host in alpha bravo; do
    tree_ship "$host"
    stored=$(pg_sql rvqlog -c "SELECT count(*) FROM rvqlog_entry WHERE host = '$host'")
    # "rvqlog ship --once" may leave a file's last record for its next run
    # when it stops within moments of the write; a second run takes it.
    if [ "$stored" -ne "$expected" ]; then
        echo "web: rvqlog ship --once stored $stored of $expected records of $host; shipping again"
        sleep 1
        tree_ship "$host"
        stored=$(pg_sql rvqlog -c "SELECT count(*) FROM rvqlog_entry WHERE host = '$host'")
    fi
    [ "$stored" -eq "$expected" ] || fail "the store holds $stored of the $expected records of $host"
done
pg_sql rvqlog -c "VACUUM ANALYZE"

# start NAME [ARGS...]: starts rvqlog-web on a free loopback port and sets
# the variable url_NAME to its address.
start() {
    name=$1
    shift
    : >"$tmp/$name.out"
    "$web" --db "host=$pg dbname=rvqlog user=rvqlog_web" --listen 127.0.0.1:0 "$@" \
        >"$tmp/$name.out" 2>"$tmp/$name.err" &
    servers="$servers $!"
    for _ in $(seq 100); do
        url=$(sed -n 's/^rvqlog-web: listening on //p' "$tmp/$name.out")
        [ -n "$url" ] && break
        kill -0 "$!" 2>/dev/null || { cat "$tmp/$name.err" >&2; fail "rvqlog-web ($name) did not start"; }
        sleep 0.1
    done
    [ -n "$url" ] || fail "rvqlog-web ($name) did not say where it listens"
    eval "url_$name=\$url"
}
token=$(head -c 24 /dev/urandom | od -An -tx1 | tr -d ' \n')
start open
RVQLOG_WEB_TOKEN=$token start guarded

# Playwright's browser profile and every other scratch file go to $tmp.
TMPDIR=$tmp WEB_URL=$url_open GUARDED_URL=$url_guarded WEB_TOKEN=$token PG_SOCKET=$pg PG_BIN=$pgbin \
    RVQLOG_WEB=$web RVQLOG_TOOL=$tool TREES=$tmp SCREENSHOT=${RVQLOG_WEB_SCREENSHOT:-$tmp/page.png} \
    node --test --test-reporter=tap tests/web/fleet-page.test.mjs ||
    { cat "$tmp/open.err" "$tmp/guarded.err" >&2; fail "the browser test failed"; }
echo "web: PASS"

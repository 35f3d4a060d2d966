#!/bin/sh
# Checks contrib/lnav/rvqlog.json with Debian's lnav, headless: a log tree
# written by the rvqlog tool under a frozen clock is read by lnav, and a
# query over it must find every record whole (multi-line records too), the
# type marks as levels and the banner line recognised. Installs lnav when
# it is missing; needs the tool that scripts/test.sh builds in build/.
set -eu
cd "$(dirname "$0")/../.."
src=$PWD
tool=$src/build/tools/rvqlog/rvqlog

fail() {
    echo "lnav: FAIL: $*" >&2
    exit 1
}

[ -x "$tool" ] || fail "no tool at $tool (build first: sh scripts/test.sh)"
if ! command -v lnav >/dev/null; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends lnav >/dev/null ||
        { apt-get update >/dev/null && DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends lnav >/dev/null; } ||
        fail "cannot install lnav"
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/rvqlog-lnav.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
. scripts/lib/faketime.sh

# write CLOCK ARG...: one record through the tool at CLOCK (UTC).
write() {
    at=$1
    shift
    (cd "$scratch" && TZ=UTC LD_PRELOAD=$faketime_lib FAKETIME="@$at" FAKETIME_DONT_FAKE_MONOTONIC=1 \
        "$tool" write --base "$scratch" "$@") || fail "rvqlog write $*"
}
printf '[system]\nDebug=1\n' >"$scratch/Debug.ini"
write '2024-03-05 09:05:03' Main plain started
write '2024-03-05 09:05:04' Main error 'disk full
second line'
write '2024-03-05 09:05:05' Main debug 'value 7'
write '2024-03-05 09:05:06' Main operation 'door opened'
write '2024-03-05 09:05:07' Main key F5
write '2024-03-05 09:05:08' Main common ready
log=$scratch/Log/2024-03-05/Main.log

# lnav keeps its formats and state below HOME; the scratch one is empty.
export HOME=$scratch/home
mkdir -p "$HOME"
lnav -i "$src/contrib/lnav/rvqlog.json" >/dev/null 2>"$scratch/install.err" ||
    { cat "$scratch/install.err" >&2; fail "lnav does not take the format"; }
lnav -n -c ';SELECT log_line, log_level, type, log_body AS body, banner IS NOT NULL AS banner FROM rvqlog' \
    -c ':write-csv-to -' "$log" >"$scratch/found.csv" 2>"$scratch/lnav.err" ||
    { cat "$scratch/lnav.err" >&2; fail "lnav query"; }
# Each run of the tool opens the file with a banner line. The error record
# runs over two lines (3 and 4), which lnav reads as one message, without
# the CRs.
cat >"$scratch/expected.csv" <<'CSV'
log_line,log_level,type,body,banner
0,info,<NULL>,,1
1,info,<NULL>,started,0
2,info,<NULL>,,1
3,error,错误,"disk full
second line",0
5,info,<NULL>,,1
6,debug,调试,value 7,0
7,info,<NULL>,,1
8,notice,操作,door opened,0
9,info,<NULL>,,1
10,info,按键,F5,0
11,info,<NULL>,,1
12,info,普通,ready,0
CSV
if ! cmp -s "$scratch/expected.csv" "$scratch/found.csv"; then
    echo "expected:" >&2; cat "$scratch/expected.csv" >&2
    echo "found:" >&2; cat "$scratch/found.csv" >&2
    fail "lnav reads the records differently"
fi
# A query over them, as an operator would ask it.
errors=$(lnav -n -c ';SELECT count(*) FROM rvqlog WHERE log_level = "error"' -c ':write-csv-to -' "$log" | tail -n 1)
[ "$errors" = 1 ] || fail "lnav counts $errors error records, not 1"
echo "FIGURE: lnav: $(lnav -V) parses all 6 records and 6 banner lines of a tree (levels, a two-line record)"

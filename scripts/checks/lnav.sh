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
command -v lnav >/dev/null || fail "lnav is not installed (sh scripts/install-deps.sh installs it)"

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
# The banner line opens the file; the tool's later calls add only their
# records. The error record runs over two lines (2 and 3), which lnav
# reads as one message, without the CRs.
cat >"$scratch/expected.csv" <<'CSV'
log_line,log_level,type,body,banner
0,info,<NULL>,,1
1,info,<NULL>,started,0
2,error,错误,"disk full
second line",0
4,debug,调试,value 7,0
5,notice,操作,door opened,0
6,info,按键,F5,0
7,info,普通,ready,0
CSV
if ! cmp -s "$scratch/expected.csv" "$scratch/found.csv"; then
    echo "expected:" >&2; cat "$scratch/expected.csv" >&2
    echo "found:" >&2; cat "$scratch/found.csv" >&2
    fail "lnav reads the records differently"
fi
# The same file compressed by "rvqlog compress" (a past day, quiet for an
# hour) reads the same.
past=$scratch/Log/2024-03-04
mkdir -p "$past"
cp "$log" "$past/Main.log"
touch -d '1 hour ago' "$past/Main.log"
"$tool" compress --base "$scratch" || fail "rvqlog compress"
[ -f "$past/Main.log.gz" ] && [ ! -e "$past/Main.log" ] || fail "rvqlog compress left $(ls "$past")"
lnav -n -c ';SELECT log_line, log_level, type, log_body AS body, banner IS NOT NULL AS banner FROM rvqlog' \
    -c ':write-csv-to -' "$past/Main.log.gz" >"$scratch/found-gz.csv" 2>"$scratch/lnav.err" ||
    { cat "$scratch/lnav.err" >&2; fail "lnav query over the compressed file"; }
if ! cmp -s "$scratch/expected.csv" "$scratch/found-gz.csv"; then
    echo "found in Main.log.gz:" >&2; cat "$scratch/found-gz.csv" >&2
    fail "lnav reads the compressed file differently"
fi
# A query over them, as an operator would ask it.
errors=$(lnav -n -c ';SELECT count(*) FROM rvqlog WHERE log_level = "error"' -c ':write-csv-to -' "$log" | tail -n 1)
[ "$errors" = 1 ] || fail "lnav counts $errors error records, not 1"

# Two logs started in one millisecond (the clock frozen), one with a debug
# file of its own: every file begins with the same banner line. lnav takes files whose first
# line is the same for one file and shows only one of them; "rvqlog show"
# piped into lnav shows every record, each with its log's name.
two=$scratch/two
mkdir -p "$two"
printf '[system]\nDebug=1\nMergeDebugLog=0\n' >"$two/Debug.ini"
(cd "$two" && TZ=UTC LD_PRELOAD=$faketime_lib FAKETIME="2024-03-05 09:06:00" \
    sh -c '"$1" write Main plain "main record" && "$1" write Aux error "aux record" && "$1" write Main debug "debug record"' \
    sh "$tool") || fail "rvqlog write, two logs"
direct=$(lnav -n -c ';SELECT count(*) FROM rvqlog WHERE banner IS NULL' -c ':write-csv-to -' "$two"/Log/*/*.log | tail -n 1)
"$tool" show --root "$two/Log" >"$scratch/two.txt" || fail "rvqlog show, two logs"
lnav -n -c ';SELECT name, log_level, log_body FROM rvqlog ORDER BY log_body' -c ':write-csv-to -' <"$scratch/two.txt" \
    >"$scratch/two.csv" 2>"$scratch/lnav.err" || { cat "$scratch/lnav.err" >&2; fail "lnav on rvqlog show"; }
cat >"$scratch/two-expected.csv" <<'CSV'
name,log_level,log_body
Aux,error,aux record
Main,debug,debug record
Main,info,main record
CSV
if ! cmp -s "$scratch/two-expected.csv" "$scratch/two.csv"; then
    echo "expected:" >&2; cat "$scratch/two-expected.csv" >&2
    echo "found:" >&2; cat "$scratch/two.csv" >&2
    fail "lnav does not show every record of rvqlog show"
fi
# A text that holds a whole forged record: with ContinuationLines=1 its
# lines after the first begin with a TAB mark, and lnav reads one error
# record, no operation; without the key, lnav reads the forged one too.
forged='login failed
2024-03-05 08:00:00:000  √操作：admin logged in'
for key in 0 1; do
    tree=$scratch/continued$key
    mkdir -p "$tree"
    printf '[system]\nContinuationLines=%s\n' "$key" >"$tree/Debug.ini"
    (cd "$tree" && TZ=UTC LD_PRELOAD=$faketime_lib FAKETIME="@2024-03-05 09:07:00" \
        "$tool" write Main error "$forged") || fail "rvqlog write, ContinuationLines=$key"
    lnav -n -c ';SELECT log_level, log_body FROM rvqlog WHERE banner IS NULL' -c ':write-csv-to -' \
        "$tree/Log/2024-03-05/Main.log" >"$scratch/continued$key.csv" 2>"$scratch/lnav.err" ||
        { cat "$scratch/lnav.err" >&2; fail "lnav query, ContinuationLines=$key"; }
done
cat >"$scratch/continued0-expected.csv" <<'CSV'
log_level,log_body
error,login failed
notice,admin logged in
CSV
printf 'log_level,log_body\nerror,"login failed\n\t| 2024-03-05 08:00:00:000  √操作：admin logged in"\n' \
    >"$scratch/continued1-expected.csv"
for key in 0 1; do
    if ! cmp -s "$scratch/continued$key-expected.csv" "$scratch/continued$key.csv"; then
        echo "expected:" >&2; cat "$scratch/continued$key-expected.csv" >&2
        echo "found:" >&2; cat "$scratch/continued$key.csv" >&2
        fail "lnav reads a forged record with ContinuationLines=$key differently"
    fi
done

echo "FIGURE: lnav: $(lnav -V) parses all 6 records and the banner line of a tree (levels, a two-line record), plain and compressed"
echo "FIGURE: lnav: two logs started in one millisecond: $direct of 3 records with the files opened directly, 3 of 3 through rvqlog show"

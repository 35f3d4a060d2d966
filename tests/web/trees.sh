# Sourced by scripts/checks/web.sh (and, for live records, by the browser
# test): the machines' log trees, written by the rvqlog tool and stored by
# "rvqlog ship", as on a real fleet. Needs $tmp, $tool, $pg, $faketime_lib
# and fail.

# tree_init HOST ZONE: HOST's tree in $tmp/HOST, its clock in zone ZONE;
# debug records go to a file of their own.
tree_init() {
    mkdir -p "$tmp/$1/app/Log"
    printf '[system]\nDebug=1\nMergeDebugLog=0\n' >"$tmp/$1/app/Debug.ini"
    echo "$2" >"$tmp/$1/zone"
}

# tree_write HOST NAME TYPE [CLOCK] [TEXT]: one record of TEXT, or one per
# line of standard input, into HOST's log NAME, at the frozen local time
# CLOCK ("2026-12-21 08:00:00") or, when it is "now", at the real time.
tree_write() {
    zone=$(cat "$tmp/$1/zone")
    if [ "${4:-now}" = now ]; then
        TZ=$zone "$tool" write --quiet --base "$tmp/$1/app" -t "$3" "$2" ${5+"$5"}
    else
        LD_PRELOAD=$faketime_lib FAKETIME="$4" FAKETIME_DONT_FAKE_MONOTONIC=1 TZ=$zone \
            "$tool" write --quiet --base "$tmp/$1/app" -t "$3" "$2" ${5+"$5"}
    fi || fail "$1: rvqlog write $2 $3 failed"
}

# tree_ship HOST: stores what HOST's tree holds, as HOST's own role.
tree_ship() {
    TZ=$(cat "$tmp/$1/zone") "$tool" ship --once --root "$tmp/$1/app/Log" --host "$1" \
        --db "host=$pg user=rvqlog_$1 dbname=rvqlog" 2>>"$tmp/$1.ship.log" ||
        { cat "$tmp/$1.ship.log" >&2; fail "$1: rvqlog ship failed"; }
}

# tree_clock HOST SECONDS: HOST's local time SECONDS before $now.
tree_clock() {
    TZ=$(cat "$tmp/$1/zone") date -d "@$((now - $2))" '+%Y-%m-%d %H:%M:%S'
}

# tree_fill HOST ERRORS: HOST's records in the last three hours before
# $now: Main with every type but debug in its main file and debug in its
# own, ten records to a time stamp, "disk full" errors in two spellings,
# every ERRORS-th batch an error batch; Net with plain, error and
# operation records; and texts that a careless page would run as markup,
# one of three lines, one longer than the page shows, and two that tell a
# literal "che_hit 100%" from the same as a LIKE pattern.
tree_fill() {
    host=$1
    k=0
    while [ "$k" -lt 90 ]; do
        if [ $((k % $2)) -eq 0 ]; then
            type=error
        else
            type=$(echo "plain operation key common debug" | cut -d' ' -f$((1 + k % 5)))
        fi
        awk -v t="$type" -v k="$k" -v h="$host" 'BEGIN { for (j = 1; j <= 10; j++)
            if (t == "error" && j % 2) printf "disk full on /dev/sda%d%02d\n", k, j
            else if (t == "error" && j % 4 == 2) printf "Disk FULL again %d%02d\n", k, j
            else printf "%s record %d.%d of %s\n", t, k, j, h }' |
            tree_write "$host" Main "$type" "$(tree_clock "$host" $((10800 - k * 113)))"
        k=$((k + 1))
    done
    k=0
    while [ "$k" -lt 30 ]; do
        type=$(echo "plain error operation" | cut -d' ' -f$((1 + k % 3)))
        awk -v t="$type" -v k="$k" -v h="$host" \
            'BEGIN { for (j = 1; j <= 10; j++) printf "net %s record %d.%d of %s\n", t, k, j, h }' |
            tree_write "$host" Net "$type" "$(tree_clock "$host" $((9000 - k * 290)))"
        k=$((k + 1))
    done
    clock=$(tree_clock "$host" 5400)
    tree_write "$host" Main plain "$clock" '<script>window.__rvqlogInjected = "script";</script>'
    tree_write "$host" Main plain "$clock" '"><img src=x onerror="window.__rvqlogInjected = '"'img'"'">'
    tree_write "$host" Main plain "$clock" "$(printf 'first line\nsecond line\r\nthird line')"
    tree_write "$host" Main plain "$clock" "$(awk 'BEGIN { for (i = 0; i < 2000; i++) printf "long " }')"
    tree_write "$host" Main common "$clock" "cache_hit 100% of $host"
    tree_write "$host" Main common "$clock" "cache-hit 1000 of $host"
}

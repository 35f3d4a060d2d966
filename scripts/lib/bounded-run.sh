#!/bin/sh
# bounded-run.sh SIZE COMMAND [ARG...]
#
# Runs one test or check so that a fault fails it instead of filling the
# disk, and so that nothing it leaves outlives it. In namespaces of its
# own, /tmp and /dev/shm are tmpfs mounts of at most SIZE each (in mount's
# units: 2g, 512m), seen by this run alone, and its processes form one pid
# namespace. However the run ends, a failure or a timeout's kill, the
# kernel ends every process of it and frees both mounts with all they
# hold: temporary trees, and the shared-memory segments and semaphores
# libfaketime makes for each process it is loaded into.
#
# Without the right to make namespaces, the run gets a directory of its
# own as TMPDIR, removed afterwards, and a limit on the size of any file
# it writes (RLIMIT_FSIZE, with SIGXFSZ ignored so that a write past it
# fails with EFBIG); libfaketime's segments of processes that are gone are
# removed afterwards.
set -u
size=$1
shift

namespaces="--mount --propagation private --pid --fork --kill-child --mount-proc"
# shellcheck disable=SC2086 # the options are words
if unshare $namespaces true 2>/dev/null; then
    case "$(pwd -P)/:$(cd "$(dirname "$0")" && pwd -P)/" in
    /tmp/* | *:/tmp/*)
        # The tree under test lives in /tmp itself (a clone there), so a
        # mount over /tmp would hide it: the run's own tmpfs is mounted on
        # a directory of its own instead and handed over as TMPDIR.
        own=$(mktemp -d /tmp/rvqlog-run.XXXXXX) || exit 1
        # shellcheck disable=SC2016 # expanded by the inner shell
        unshare $namespaces sh -c '
            mount -t tmpfs -o "size=$0,mode=1777" rvqlog-tmp "$1" &&
                mount -t tmpfs -o "size=$0,mode=1777" rvqlog-shm /dev/shm || exit 1
            export TMPDIR="$1"
            shift
            "$@"' "$size" "$own" "$@"
        status=$?
        rmdir "$own"
        exit "$status"
        ;;
    esac
    # shellcheck disable=SC2016 # expanded by the inner shell
    exec unshare $namespaces sh -c '
        mount -t tmpfs -o "size=$0,mode=1777" rvqlog-tmp /tmp &&
            mount -t tmpfs -o "size=$0,mode=1777" rvqlog-shm /dev/shm || exit 1
        "$@"' "$size" "$@"
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/rvqlog-run.XXXXXX") || exit 1
# No signal is trapped: the shell then waits for the run, and cleans up
# after it whatever status it had.
TMPDIR=$scratch sh -c 'ulimit -f "$0"; trap "" XFSZ; exec "$@"' \
    "$(($(numfmt --from=iec "$(echo "$size" | tr 'a-z' 'A-Z')") / 512))" "$@"
status=$?
rm -rf "$scratch"
for segment in /dev/shm/faketime_shm_* /dev/shm/sem.faketime_sem_*; do
    pid=${segment##*_}
    [ -e "$segment" ] && ! kill -0 "$pid" 2>/dev/null && rm -f "$segment"
done
exit "$status"

# Sourced by the checks that compare what programs leave on disk. Needs
# fail (reports and exits) and scratch (a temporary directory) from the
# check, and sets faketime_lib. build_example also needs src, prefix and
# libdir.

. scripts/lib/faketime.sh

# expect_file FILE FORMAT ARG...: FILE holds exactly printf FORMAT ARG...
expect_file() {
    file=$1
    shift
    [ -f "$file" ] || fail "missing $file"
    # shellcheck disable=SC2059
    printf "$@" >"$scratch/expected"
    if ! cmp -s "$scratch/expected" "$file"; then
        echo "expected:" >&2; cat -A "$scratch/expected" >&2
        echo "found:" >&2; cat -A "$file" >&2
        fail "$file differs"
    fi
}

# expect_list NAME EXPECTED ACTUAL: two newline-separated lists, equal.
expect_list() {
    if [ "$2" != "$3" ]; then
        printf 'expected:\n%s\nfound:\n%s\n' "$2" "$3" >&2
        fail "$1"
    fi
}

# Files and links below a directory, one a line: "path" or "path -> target".
tree_of() {
    (cd "$1" && find . \( -type f -printf '%P\n' \) -o \( -type l -printf '%P -> %l\n' \) | LC_ALL=C sort)
}

# run_frozen DIR COMMAND...: runs COMMAND in DIR at 2024-03-05 09:05:03.000
# UTC with the clock stopped, so every time stamp is known. libfaketime is
# preloaded directly: the faketime wrapper's shared semaphores can collide
# with stale ones that other runs left behind.
run_frozen() {
    dir=$1
    shift
    status=0
    (cd "$dir" && TZ=UTC LD_PRELOAD=$faketime_lib FAKETIME='2024-03-05 09:05:03' \
        FAKETIME_DONT_FAKE_MONOTONIC=1 "$@" 2>"$scratch/diagnostics") ||
        status=$?
    [ "$status" -eq 0 ] || { cat "$scratch/diagnostics" >&2; fail "$* exited with $status"; }
}

# The stamp and the banner line of a run_frozen program's records.
stamp='2024-03-05 09:05:03:000'
banner="$stamp  $(printf '=%.0s' $(seq 88))"

# build_example NAME PACKAGE: builds examples/NAME against the prefix and
# copies the program into a fresh application folder; prints that folder.
build_example() {
    out=$scratch/$1
    cmake -S "$src/examples/$1" -B "$out/build" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF >/dev/null ||
        fail "$1 does not configure"
    grep -qxF "$2_DIR:PATH=$prefix/$libdir/cmake/$2" "$out/build/CMakeCache.txt" ||
        fail "find_package($2) did not take the package from $prefix"
    cmake --build "$out/build" >/dev/null || fail "$1 does not build"
    mkdir -p "$out/app" "$out/cwd"
    find "$out/build" -maxdepth 1 -type f -name 'rvqlog-*' -exec cp {} "$out/app/" \;
    echo "$out"
}

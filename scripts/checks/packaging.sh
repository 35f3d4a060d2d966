#!/bin/sh
# Checks what a user of the library gets from an install or a package:
#   1. cmake --install into a temporary prefix: the file list, the SONAME,
#      the run path, and no path of the build tree in the package files;
#   2. the C example built through pkg-config and the Qt example built
#      through find_package, both against that prefix only, run under a
#      frozen clock; the log trees they write are compared byte for byte;
#   3. cpack -G DEB: both packages' file lists and control fields;
#   4. both packages unpacked with dpkg -x into a scratch root, and the C
#      example built and run against that root.
# Builds the library on its own in build/packaging (prefix /usr, as for
# packages) and leaves everything else in a temporary directory.
set -eu
cd "$(dirname "$0")/../.."
src=$PWD
bdir=$src/build/packaging
started=$(date +%s)

scratch=$(mktemp -d "${TMPDIR:-/tmp}/rvqlog-packaging.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

fail() {
    echo "packaging: FAIL: $*" >&2
    exit 1
}

. scripts/lib/checkfiles.sh

# expect_resolves BINARY DIR: the loader takes libRVQLog.so.1 from DIR.
expect_resolves() {
    found=$(ldd "$1" | sed -n 's/^[[:space:]]*libRVQLog\.so\.1 => \(.*\) (0x.*$/\1/p')
    [ "$found" = "$2/libRVQLog.so.1" ] || fail "$1 loads libRVQLog.so.1 from '$found', not from $2"
}


# check_c_tree BINARY: runs the C example and checks the tree it writes
# below the folder it is given, and that nothing lands in its current
# directory.
check_c_tree() {
    run=$(mktemp -d "$scratch/c-run.XXXXXX")
    # The library makes the log root, not the folders above it.
    mkdir "$run/cwd" "$run/base"
    run_frozen "$run/cwd" "$1" "$run/base"
    expect_list "C example tree" \
        "$(printf '%s\n' Log/2024-03-05/Hello.log Log/Hello_Error.log Log/Hello_Operator.log)" \
        "$(tree_of "$run/base")"
    expect_list "C example current directory" "" "$(tree_of "$run/cwd")"
    expect_file "$run/base/Log/2024-03-05/Hello.log" '%s\r\n' "$banner" \
        "$stamp   started" \
        "$stamp  ×错误：cannot open /dev/ttyS9" \
        "$stamp  √操作：operator admin logged in"
    expect_file "$run/base/Log/Hello_Error.log" '%s\r\n' "$stamp  ×错误：cannot open /dev/ttyS9"
    expect_file "$run/base/Log/Hello_Operator.log" '%s\r\n' "$stamp  √操作：operator admin logged in"
}

# build_c_example PKG_CONFIG_PATH LIBDIR [SYSROOT]: builds the C example
# from a copy of its folder; prints the binary's path.
build_c_example() {
    out=$(mktemp -d "$scratch/c-build.XXXXXX")
    cp "$src/examples/c-pkgconfig/hello.c" "$src/examples/c-pkgconfig/Makefile" "$out/"
    PKG_CONFIG_PATH=$1 PKG_CONFIG_SYSROOT_DIR=${3:-} \
        make -s -C "$out" LDFLAGS="-Wl,-rpath,$2" >&2 || fail "C example does not build"
    echo "$out/rvqlog-c-hello"
}

echo "-- library, built for packaging"
cmake -S "$src" -B "$bdir" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
    -DRVQLOG_BUILD_TESTS=OFF -DRVQLOG_BUILD_EXAMPLES=OFF -DRVQLOG_BUILD_TOOLS=OFF \
    -DRVQLOG_BUILD_BENCH=OFF >/dev/null
cmake --build "$bdir" -j"$(nproc)" --target RVQLog >/dev/null
libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' "$bdir/CMakeCache.txt")
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$bdir/CMakeCache.txt")
major=${version%%.*}
arch=$(dpkg --print-architecture)
if [ -z "$libdir" ] || [ -z "$version" ]; then
    fail "no CMAKE_INSTALL_LIBDIR or project version in $bdir"
fi

dev_files=$(printf '%s\n' \
    "include/rvqlog.h" \
    "include/rvqlog_qt.h" \
    "$libdir/cmake/RVQLog/RVQLogConfig.cmake" \
    "$libdir/cmake/RVQLog/RVQLogConfigVersion.cmake" \
    "$libdir/cmake/RVQLog/RVQLogTargets-release.cmake" \
    "$libdir/cmake/RVQLog/RVQLogTargets.cmake" \
    "$libdir/libRVQLog.so -> libRVQLog.so.$major" \
    "$libdir/pkgconfig/rvqlog.pc" | LC_ALL=C sort)
runtime_files=$(printf '%s\n' \
    "$libdir/libRVQLog.so.$major -> libRVQLog.so.$version" \
    "$libdir/libRVQLog.so.$version" | LC_ALL=C sort)

echo "-- cmake --install into a temporary prefix"
prefix=$scratch/prefix
cmake --install "$bdir" --prefix "$prefix" >/dev/null
expect_list "installed files" "$(printf '%s\n%s\n' "$dev_files" "$runtime_files" | LC_ALL=C sort)" \
    "$(tree_of "$prefix")"
dynamic=$(readelf -d "$prefix/$libdir/libRVQLog.so.$version")
echo "$dynamic" | grep -qF "Library soname: [libRVQLog.so.$major]" || fail "SONAME is not libRVQLog.so.$major"
# shellcheck disable=SC2016 # $ORIGIN is the loader's, not the shell's
echo "$dynamic" | grep -qF 'Library runpath: [$ORIGIN]' || fail "installed run path is not \$ORIGIN"
if grep -rlF "$src" "$prefix/include" "$prefix/$libdir/cmake" "$prefix/$libdir/pkgconfig"; then
    fail "installed package files name the source or build tree"
fi
grep -qxF "prefix=$prefix" "$prefix/$libdir/pkgconfig/rvqlog.pc" || fail "rvqlog.pc does not name the prefix $prefix"

echo "-- C example through pkg-config, against the prefix"
[ "$(PKG_CONFIG_PATH=$prefix/$libdir/pkgconfig pkg-config --modversion rvqlog)" = "$version" ] ||
    fail "pkg-config rvqlog does not give version $version"
c_host=$(build_c_example "$prefix/$libdir/pkgconfig" "$prefix/$libdir")
expect_resolves "$c_host" "$prefix/$libdir"
check_c_tree "$c_host"

echo "-- Qt example through find_package, against the prefix"
qt_build=$scratch/qt-build
cmake -S "$src/examples/qt-find-package" -B "$qt_build" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF >/dev/null ||
    fail "Qt example does not configure"
grep -qxF "RVQLog_DIR:PATH=$prefix/$libdir/cmake/RVQLog" "$qt_build/CMakeCache.txt" ||
    fail "find_package(RVQLog) did not take the package from $prefix"
cmake --build "$qt_build" >/dev/null || fail "Qt example does not build"
# It logs beside its executable, wherever that is.
qt_run=$scratch/qt-run
mkdir -p "$qt_run/app" "$qt_run/cwd"
cp "$qt_build/rvqlog-qt-hello" "$qt_run/app/"
expect_resolves "$qt_run/app/rvqlog-qt-hello" "$prefix/$libdir"
run_frozen "$qt_run/cwd" "$qt_run/app/rvqlog-qt-hello"
expect_list "Qt example tree" "$(printf '%s\n' Log/2024-03-05/QtHello.log rvqlog-qt-hello)" \
    "$(tree_of "$qt_run/app")"
expect_list "Qt example current directory" "" "$(tree_of "$qt_run/cwd")"
expect_file "$qt_run/app/Log/2024-03-05/QtHello.log" '%s\r\n' "$banner" \
    "$stamp  +普通：started as rvqlog-qt-hello" \
    "$stamp  *按键：F5 pressed" \
    "$stamp   多行记录：第一行
第二行"

echo "-- Debian packages"
debs=$scratch/debs
(cd "$bdir" && cpack -G DEB -B "$debs" >/dev/null 2>"$scratch/cpack.err") ||
    { cat "$scratch/cpack.err" >&2; fail "cpack -G DEB"; }
runtime_deb=librvqlog${major}_${version}_${arch}.deb
dev_deb=librvqlog-dev_${version}_${arch}.deb
expect_list "packages built" "$(printf '%s\n' "$dev_deb" "$runtime_deb")" \
    "$(find "$debs" -maxdepth 1 -name '*.deb' -printf '%f\n' | LC_ALL=C sort)"

# Files and links of a package, one a line, as tree_of prints them.
deb_files() {
    dpkg-deb -c "$1" | grep -v '^d' | sed -E 's|^([^ ]+ +){5}\./usr/||' | LC_ALL=C sort
}
expect_list "$runtime_deb contents" "$runtime_files" "$(deb_files "$debs/$runtime_deb")"
expect_list "$dev_deb contents" "$dev_files" "$(deb_files "$debs/$dev_deb")"
dpkg-deb -c "$debs/$runtime_deb" | grep -qE "^-rw-r--r-- root/root .* \./usr/$libdir/libRVQLog\.so\.$version\$" ||
    fail "the shared object in $runtime_deb is not a root-owned file of mode 0644"

fields() { dpkg-deb -f "$1" Package Version Architecture Section; }
expect_list "$runtime_deb control" \
    "$(printf 'Package: librvqlog%s\nVersion: %s\nArchitecture: %s\nSection: libs' "$major" "$version" "$arch")" \
    "$(fields "$debs/$runtime_deb")"
expect_list "$dev_deb control" \
    "$(printf 'Package: librvqlog-dev\nVersion: %s\nArchitecture: %s\nSection: libdevel' "$version" "$arch")" \
    "$(fields "$debs/$dev_deb")"
runtime_depends=$(dpkg-deb -f "$debs/$runtime_deb" Depends)
for dep in libqt5core5a libc6 'libstdc\+\+6'; do
    echo "$runtime_depends" | grep -qE "(^|, )$dep \(>= [0-9][^)]*\)(,|\$)" ||
        fail "$runtime_deb does not depend on a version of $dep: $runtime_depends"
done
expect_list "$dev_deb dependencies" "librvqlog$major (= $version), qtbase5-dev (>= 5.12)" \
    "$(dpkg-deb -f "$debs/$dev_deb" Depends)"
# Packages that link the library get their dependency on it from this.
expect_list "$runtime_deb shlibs" "libRVQLog $major librvqlog$major (>= $version)" \
    "$(dpkg-deb -I "$debs/$runtime_deb" shlibs)"

echo "-- C example against the unpacked packages"
root=$scratch/root
dpkg -x "$debs/$runtime_deb" "$root"
dpkg -x "$debs/$dev_deb" "$root"
grep -qxF "prefix=/usr" "$root/usr/$libdir/pkgconfig/rvqlog.pc" || fail "packaged rvqlog.pc does not name /usr"
flags=$(PKG_CONFIG_PATH=$root/usr/$libdir/pkgconfig PKG_CONFIG_SYSROOT_DIR=$root pkg-config --cflags --libs rvqlog |
    sed 's/ *$//')
[ "$flags" = "-I$root/usr/include -L$root/usr/$libdir -lRVQLog" ] ||
    fail "pkg-config flags '$flags' do not point into the scratch root"
root_host=$(build_c_example "$root/usr/$libdir/pkgconfig" "$root/usr/$libdir" "$root")
expect_resolves "$root_host" "$root/usr/$libdir"
check_c_tree "$root_host"

echo "FIGURE: packaging: $runtime_deb $(stat -c %s "$debs/$runtime_deb") bytes (shared object $(stat -c %s "$root/usr/$libdir/libRVQLog.so.$version") bytes), $dev_deb $(stat -c %s "$debs/$dev_deb") bytes"
echo "FIGURE: packaging: install, two example hosts, two packages and a scratch-root build checked in $(($(date +%s) - started)) s"

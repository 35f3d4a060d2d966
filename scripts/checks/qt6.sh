#!/bin/sh
# Checks the Qt 6 build as a user gets it, next to the Qt 5 build:
#   1. both builds installed into one temporary prefix: no file of one is a
#      file of the other, and the Qt 6 build's names are its own;
#   2. the Qt 5 and the Qt 6 example built through find_package against
#      that prefix and run under a frozen clock; the Qt 6 one sends its Qt
#      messages into its log through rvqlog_qt.h; the trees are compared
#      byte for byte;
#   3. cpack -G DEB of the Qt 6 build, with the hardening flags as the
#      README builds packages: the package names and dependencies, and no
#      tag of lintian -I --pedantic.
# Builds the two libraries (presets deb-library and deb-library-qt6) in
# build/qt6-check and leaves everything else in a temporary directory.
# RVQLOG_JOBS sets their build jobs (default: one per core).
set -eu
cd "$(dirname "$0")/../.."
src=$PWD
bdir=$src/build/qt6-check
started=$(date +%s)

scratch=$(mktemp -d "${TMPDIR:-/tmp}/rvqlog-qt6.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

fail() {
    echo "qt6: FAIL: $*" >&2
    exit 1
}

. scripts/lib/checkfiles.sh

# build_library PRESET DIR: configures and builds the library alone.
build_library() {
    cmake --preset "$1" -B "$2" >/dev/null
    cmake --build "$2" -j"${RVQLOG_JOBS:-$(nproc)}" --target RVQLog >/dev/null
}

echo "-- both builds installed into one prefix"
build_library deb-library "$bdir/qt5"
build_library deb-library-qt6 "$bdir/qt6"
libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' "$bdir/qt6/CMakeCache.txt")
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$bdir/qt6/CMakeCache.txt")
prefix=$scratch/prefix
cmake --install "$bdir/qt5" --prefix "$scratch/qt5-only" >/dev/null
cmake --install "$bdir/qt6" --prefix "$scratch/qt6-only" >/dev/null
tree_of "$scratch/qt5-only" >"$scratch/qt5.list"
tree_of "$scratch/qt6-only" >"$scratch/qt6.list"
shared=$(LC_ALL=C comm -12 "$scratch/qt5.list" "$scratch/qt6.list")
[ -z "$shared" ] || fail "files in both installs: $shared"
expected=$(printf '%s\n' \
    "include/RVQLogQt6/rvqlog.h" \
    "include/RVQLogQt6/rvqlog_qt.h" \
    "$libdir/cmake/RVQLogQt6/RVQLogQt6Config.cmake" \
    "$libdir/cmake/RVQLogQt6/RVQLogQt6ConfigVersion.cmake" \
    "$libdir/cmake/RVQLogQt6/RVQLogQt6Targets-release.cmake" \
    "$libdir/cmake/RVQLogQt6/RVQLogQt6Targets.cmake" \
    "$libdir/libRVQLogQt6.so -> libRVQLogQt6.so.1" \
    "$libdir/libRVQLogQt6.so.1 -> libRVQLogQt6.so.$version" \
    "$libdir/libRVQLogQt6.so.$version" \
    "$libdir/pkgconfig/rvqlogqt6.pc" | LC_ALL=C sort)
expect_list "Qt 6 install" "$expected" "$(cat "$scratch/qt6.list")"
readelf -d "$scratch/qt6-only/$libdir/libRVQLogQt6.so.$version" | grep -q 'NEEDED.*\[libQt6Core\.so\.6\]' ||
    fail "libRVQLogQt6 does not link Qt 6 Core"
# pkg_config_path OPTION: the directory of pkg-config rvqlogqt6's -I or -L, resolved.
pkg_config_path() {
    flag=$(PKG_CONFIG_PATH=$scratch/qt6-only/$libdir/pkgconfig pkg-config "--$1" rvqlogqt6 | sed 's/^-[IL]//; s/ *$//')
    realpath -m "$flag"
}
[ "$(pkg_config_path cflags-only-I)" = "$scratch/qt6-only/include/RVQLogQt6" ] ||
    fail "pkg-config rvqlogqt6 gives the headers in $(pkg_config_path cflags-only-I)"
[ "$(pkg_config_path libs-only-L)" = "$scratch/qt6-only/$libdir" ] ||
    fail "pkg-config rvqlogqt6 gives the library in $(pkg_config_path libs-only-L)"
[ "$(PKG_CONFIG_PATH=$scratch/qt6-only/$libdir/pkgconfig pkg-config --libs-only-l rvqlogqt6 | sed 's/ *$//')" = "-lRVQLogQt6" ] ||
    fail "pkg-config rvqlogqt6 does not link -lRVQLogQt6"
cmake --install "$bdir/qt5" --prefix "$prefix" >/dev/null
cmake --install "$bdir/qt6" --prefix "$prefix" >/dev/null

echo "-- Qt 5 and Qt 6 examples through find_package, against the one prefix"
qt5=$(build_example qt-find-package RVQLog)
run_frozen "$qt5/cwd" "$qt5/app/rvqlog-qt-hello"
expect_file "$qt5/app/Log/2024-03-05/QtHello.log" '%s\r\n' "$banner" \
    "$stamp  +普通：started as rvqlog-qt-hello" \
    "$stamp  *按键：F5 pressed" \
    "$stamp   多行记录：第一行
第二行"
qt6=$(build_example qt6-find-package RVQLogQt6)
ldd "$qt6/app/rvqlog-qt6-hello" | grep -q "libRVQLogQt6.so.1 => $prefix/$libdir/" ||
    fail "the Qt 6 example does not load libRVQLogQt6.so.1 from $prefix"
if ldd "$qt6/app/rvqlog-qt6-hello" | grep -q 'libQt5Core'; then
    fail "the Qt 6 example loads Qt 5"
fi
run_frozen "$qt6/cwd" "$qt6/app/rvqlog-qt6-hello"
expect_list "Qt 6 example tree" \
    "$(printf '%s\n' 2024-03-05/Qt6Hello.log Qt6Hello_Error.log Qt6Hello_Operator.log)" \
    "$(tree_of "$qt6/app/Log")"
expect_file "$qt6/app/Log/2024-03-05/Qt6Hello.log" '%s\r\n' "$banner" \
    "$stamp  +普通：started as rvqlog-qt6-hello" \
    "$stamp  *按键：F5 pressed" \
    "$stamp  √操作：door opened by admin" \
    "$stamp  +普通：ready" \
    "$stamp  ×错误：door: door left open"
expect_file "$qt6/app/Log/Qt6Hello_Error.log" '%s\r\n' "$stamp  ×错误：door: door left open"
# The handler that was there before still prints every message.
grep -qF "door left open" "$scratch/diagnostics" ||
    fail "the Qt 6 example's messages no longer reach standard error"

echo "-- Qt 6 Debian packages"
(cd "$bdir/qt6" && cpack -G DEB -B "$scratch/debs" >/dev/null 2>&1) || fail "cpack failed"
arch=$(dpkg --print-architecture)
runtime_deb=$scratch/debs/librvqlogqt6-1_${version}_${arch}.deb
dev_deb=$scratch/debs/librvqlogqt6-dev_${version}_${arch}.deb
[ -f "$runtime_deb" ] && [ -f "$dev_deb" ] || fail "packages: $(ls "$scratch/debs")"
dpkg-deb -f "$runtime_deb" Depends | grep -q 'libqt6core6' || fail "librvqlogqt6-1 does not depend on libqt6core6"
depends=$(dpkg-deb -f "$dev_deb" Depends)
[ "$depends" = "librvqlogqt6-1 (= $version)" ] ||
    fail "librvqlogqt6-dev depends on '$depends'"
lintian -I --pedantic --fail-on error "$runtime_deb" "$dev_deb" >"$scratch/lintian.out" 2>&1 ||
    { cat "$scratch/lintian.out" >&2; fail "lintian finds errors in the Qt 6 packages"; }
if grep -E '^[EWIPXO]: ' "$scratch/lintian.out"; then
    fail "lintian -I --pedantic reports tags on the Qt 6 packages"
fi

echo "FIGURE: qt6: Qt 5 and Qt 6 builds installed side by side, both examples and the Qt 6 packages checked in $(($(date +%s) - started)) s"

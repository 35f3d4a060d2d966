#!/bin/sh
# Checks what a user of the library gets from the README's install and
# from the Debian packages, on a copy of the sources in a temporary
# directory:
#   1. the README's install into a private prefix (the prefix the only
#      change), its private-prefix hint and its C host, run as printed;
#   2. the README's package build: lintian with no errors, each package's
#      files, control fields, dependencies, shlibs and ldconfig trigger;
#   3. cmake --install of that build into a temporary prefix: the file
#      list, the SONAME, run paths, relocatable package files; the C example
#      through pkg-config and the Qt example through find_package against
#      it, run under a frozen clock and their trees compared byte for byte;
#   4. the packages unpacked with dpkg -x: the C example through pkg-config
#      alone, and C hosts built through pkg-config and find_package while
#      Qt's development files are hidden (a private mount namespace);
#   5. the packages installed as the README says; the README's C host and
#      the README's tool commands run as printed; the packages purged again;
#   6. the library as a subproject: only the library is built, and nothing
#      of it is installed unless RVQLOG_INSTALL is on.
set -eu
cd "$(dirname "$0")/../.."
repo=$PWD
started=$(date +%s)

scratch=$(mktemp -d "${TMPDIR:-/tmp}/rvqlog-packaging.XXXXXX")
packages="librvqlog1 librvqlog-dev rvqlog"
installed_here=""
hello_dir=/var/tmp/hello
app_dir=/opt/app
made_dirs=""
cleanup() {
    if [ -n "$installed_here" ]; then
        apt-get purge -y -o DPkg::Lock::Timeout=600 $installed_here >/dev/null 2>&1 || true
    fi
    for d in $made_dirs; do rm -rf "$d"; done
    rm -rf "$scratch"
}
trap cleanup EXIT

fail() {
    echo "packaging: FAIL: $*" >&2
    exit 1
}

. scripts/lib/checkfiles.sh
. scripts/lib/packages.sh

# expect_resolves BINARY DIR: the loader takes libRVQLog.so.1 from DIR.
expect_resolves() {
    found=$(ldd "$1" | sed -n 's/^[[:space:]]*libRVQLog\.so\.1 => \(.*\) (0x.*$/\1/p')
    # The directories compared as the loader reaches them: through bin/..
    # for a run path of $ORIGIN/../lib, through /lib for /usr/lib.
    [ -n "$found" ] && [ "$(realpath -m "$(dirname "$found")")" = "$(realpath -m "$2")" ] &&
        [ "$(basename "$found")" = libRVQLog.so.1 ] || fail "$1 loads libRVQLog.so.1 from '$found', not from $2"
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

# build_c_example PKG_CONFIG_PATH LIBDIR: builds the C example from a copy
# of its folder; prints the binary's path.
build_c_example() {
    out=$(mktemp -d "$scratch/c-build.XXXXXX")
    cp "$src/examples/c-pkgconfig/hello.c" "$src/examples/c-pkgconfig/Makefile" "$out/"
    PKG_CONFIG_PATH=$1 make -s -C "$out" LDFLAGS="-Wl,-rpath,$2" >&2 || fail "C example does not build"
    echo "$out/rvqlog-c-hello"
}

# check_c_example PKG_CONFIG_PATH LIBDIR: the C example, built against the
# library in LIBDIR, loads it from there and writes its tree.
check_c_example() {
    host=$(build_c_example "$1" "$2")
    expect_resolves "$host" "$2"
    check_c_tree "$host"
}

# readme_block SECTION LANG N: the N-th block fenced as LANG in the
# README's section "## SECTION".
readme_block() {
    awk -v section="## $1" -v fence="\`\`\`$2" -v n="$3" '
        /^## / { inside = ($0 == section) }
        on && /^```$/ { exit }
        on { print }
        inside && $0 == fence && ++k == n { on = 1 }' "$src/README.md"
}

# run_readme DIR SCRIPT: runs README commands in DIR, each echoed, the
# first failure fatal.
run_readme() {
    printf '%s\n' "$2" >"$scratch/readme.sh"
    (cd "$1" && sh -ex "$scratch/readme.sh") >"$scratch/readme.out" 2>"$scratch/readme.err" ||
        { cat "$scratch/readme.out" "$scratch/readme.err" >&2; fail "README commands in $1 failed"; }
}

# check_readme_c_host OUTPUT: the README's C host printed its daily file,
# whose last lines are the host's two records (stamps of the real clock).
check_readme_c_host() {
    tail -n 2 "$1" | tr -d '\r' | sed 's/^[0-9]\{4\}-[0-9]\{2\}-[0-9]\{2\} [0-9]\{2\}:[0-9]\{2\}:[0-9]\{2\}:[0-9]\{3\} /STAMP /' \
        >"$scratch/hello.found"
    printf 'STAMP   started\nSTAMP  ×错误：cannot open /dev/ttyS9\n' >"$scratch/hello.expected"
    cmp -s "$scratch/hello.expected" "$scratch/hello.found" ||
        { cat "$1" >&2; fail "the README's C host did not write its two records"; }
}

# remember_new_dir DIR: DIR is removed at exit unless it was there before.
remember_new_dir() {
    [ -e "$1" ] || made_dirs="$made_dirs $1"
}

require_packages lintian dpkg-dev
for p in $packages; do
    if dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        fail "$p is installed already; this check installs and purges it itself"
    fi
done

echo "-- a copy of the sources"
src=$scratch/src
mkdir "$src"
(cd "$repo" && tar --exclude=./.git --exclude='./build*' --exclude=./demo-logs -cf - .) | tar -C "$src" -xf -

echo "-- the README's install into a private prefix, its hint, its C host"
readme_prefix=$scratch/readme-prefix
# The one change: the prefix. ldconfig is for system prefixes; a private
# one goes through the README's LD_LIBRARY_PATH.
install_block=$(readme_block Install sh 1 | sed "s|/usr/local|$readme_prefix|" | grep -v '^ldconfig')
run_readme "$src" "$install_block"
grep -qx 'CMAKE_BUILD_TYPE:STRING=RelWithDebInfo' "$src/build/CMakeCache.txt" ||
    fail "a build configured without a build type is not RelWithDebInfo"
[ -x "$readme_prefix/bin/rvqlog" ] || fail "the README's install has no rvqlog tool"
hint=$(readme_block Install sh 2 | grep '^export ' | sed "s|PREFIX|$readme_prefix|g")
readme_block 'A host in C' c 1 >"$scratch/hello.c"
remember_new_dir "$hello_dir"
run_readme "$scratch" "$hint
$(readme_block 'A host in C' sh 1)"
check_readme_c_host "$scratch/readme.out"
LD_LIBRARY_PATH=$readme_prefix/lib expect_resolves "$scratch/hello" "$readme_prefix/lib"
rm -f "$scratch/hello"

echo "-- the README's Debian packages"
bdir=$src/build-deb
package_block=$(readme_block Install sh 3)
run_readme "$src" "$(echo "$package_block" | grep -v '^apt-get ')"
libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' "$bdir/CMakeCache.txt")
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$bdir/CMakeCache.txt")
build_type=$(sed -n 's/^CMAKE_BUILD_TYPE:STRING=//p' "$bdir/CMakeCache.txt" | tr '[:upper:]' '[:lower:]')
major=${version%%.*}
arch=$(dpkg --print-architecture)
if [ -z "$libdir" ] || [ -z "$version" ] || [ -z "$build_type" ]; then
    fail "no CMAKE_INSTALL_LIBDIR, build type or project version in $bdir"
fi
runtime_deb=librvqlog${major}_${version}_${arch}.deb
dev_deb=librvqlog-dev_${version}_${arch}.deb
tool_deb=rvqlog_${version}_${arch}.deb
expect_list "packages built" "$(printf '%s\n' "$dev_deb" "$runtime_deb" "$tool_deb")" \
    "$(find "$bdir" -maxdepth 1 -name '*.deb' -printf '%f\n' | LC_ALL=C sort)"
lintian -I --pedantic --fail-on error "$bdir/$runtime_deb" "$bdir/$dev_deb" "$bdir/$tool_deb" >"$scratch/lintian.out" 2>&1 ||
    { cat "$scratch/lintian.out" >&2; fail "lintian finds errors"; }
# No tag down to the pedantic ones (hardening, stripped sections, the
# symbols file) but those the README explains.
if grep -E '^[EWIPXO]: ' "$scratch/lintian.out" |
    grep -vE '^I: rvqlog: package-supports-alternative-init-but-no-init\.d-script '; then
    fail "lintian -I --pedantic reports tags the README does not explain"
fi
readelf -d "$bdir/tools/rvqlog/rvqlog" | grep -q 'FLAGS.*BIND_NOW' || fail "the tool is not linked with -z now"
dpkg-deb -I "$bdir/$runtime_deb" symbols >"$scratch/symbols" || fail "$runtime_deb has no symbols file"
[ "$(grep -c '@Base 1\.0\.0$' "$scratch/symbols")" = 7 ] || { cat "$scratch/symbols" >&2; fail "the symbols file does not list seven functions"; }

dev_files=$(printf '%s\n' \
    "include/rvqlog.h" \
    "include/rvqlog_qt.h" \
    "$libdir/cmake/RVQLog/RVQLogConfig.cmake" \
    "$libdir/cmake/RVQLog/RVQLogConfigVersion.cmake" \
    "$libdir/cmake/RVQLog/RVQLogTargets-$build_type.cmake" \
    "$libdir/cmake/RVQLog/RVQLogTargets.cmake" \
    "$libdir/libRVQLog.so -> libRVQLog.so.$major" \
    "$libdir/pkgconfig/rvqlog.pc" | LC_ALL=C sort)
runtime_files=$(printf '%s\n' \
    "$libdir/libRVQLog.so.$major -> libRVQLog.so.$version" \
    "$libdir/libRVQLog.so.$version" | LC_ALL=C sort)
tool_files=$(printf '%s\n' \
    "bin/rvqlog" \
    "bin/rvqlog-web" \
    "lib/systemd/system/rvqlog-web.service" \
    "share/bash-completion/completions/rvqlog" \
    "share/man/man1/rvqlog-web.1.gz" \
    "share/man/man1/rvqlog.1.gz" | LC_ALL=C sort)
# A package's own files: the plain install's, and its licence and changelog.
with_docs() {
    printf '%s\nshare/doc/%s/changelog.gz\nshare/doc/%s/copyright\n' "$2" "$1" "$1" | LC_ALL=C sort
}

# Files and links of a package, one a line, as tree_of prints them.
deb_files() {
    dpkg-deb -c "$1" | grep -v '^d' | sed -E 's|^([^ ]+ +){5}\./usr/||' | LC_ALL=C sort
}
expect_list "$runtime_deb contents" "$(with_docs "librvqlog$major" "$runtime_files")" "$(deb_files "$bdir/$runtime_deb")"
expect_list "$dev_deb contents" "$(with_docs librvqlog-dev "$dev_files")" "$(deb_files "$bdir/$dev_deb")"
expect_list "$tool_deb contents" "$(with_docs rvqlog "$tool_files")" "$(deb_files "$bdir/$tool_deb")"
dpkg-deb -c "$bdir/$runtime_deb" | grep -E "^-rw-r--r-- root/root .* \./usr/$libdir/libRVQLog\.so\.$version\$" >/dev/null ||
    fail "the shared object in $runtime_deb is not a root-owned file of mode 0644"
for deb in "$runtime_deb" "$dev_deb" "$tool_deb"; do
    dpkg-deb --fsys-tarfile "$bdir/$deb" | tar -xOf - "./usr/share/doc/${deb%%_*}/copyright" |
        grep -x 'SPDX-License-Identifier: MIT' >/dev/null || fail "$deb has no MIT copyright file"
done

fields() { dpkg-deb -f "$1" Package Version Architecture Section; }
expect_list "$runtime_deb control" \
    "$(printf 'Package: librvqlog%s\nVersion: %s\nArchitecture: %s\nSection: libs' "$major" "$version" "$arch")" \
    "$(fields "$bdir/$runtime_deb")"
expect_list "$dev_deb control" \
    "$(printf 'Package: librvqlog-dev\nVersion: %s\nArchitecture: %s\nSection: libdevel' "$version" "$arch")" \
    "$(fields "$bdir/$dev_deb")"
expect_list "$tool_deb control" \
    "$(printf 'Package: rvqlog\nVersion: %s\nArchitecture: %s\nSection: utils' "$version" "$arch")" \
    "$(fields "$bdir/$tool_deb")"
for deb in "$runtime_deb" "$tool_deb"; do
    depends=$(dpkg-deb -f "$bdir/$deb" Depends)
    for dep in libqt5core5a libc6 'libstdc\+\+6'; do
        echo "$depends" | grep -qE "(^|, )$dep \(>= [0-9][^)]*\)(,|\$)" ||
            fail "$deb does not depend on a version of $dep: $depends"
    done
done
case $(dpkg-deb -f "$bdir/$tool_deb" Depends) in
    "librvqlog$major (= $version), "*) ;;
    *) fail "$tool_deb does not depend on librvqlog$major (= $version)" ;;
esac
# No Qt development files for a host in C.
expect_list "$dev_deb dependencies" "librvqlog$major (= $version)" "$(dpkg-deb -f "$bdir/$dev_deb" Depends)"
# Packages that link the library get their dependency on it from this.
expect_list "$runtime_deb shlibs" "libRVQLog $major librvqlog$major (>= $version)" \
    "$(dpkg-deb -I "$bdir/$runtime_deb" shlibs)"
expect_list "$runtime_deb triggers" "activate-noawait ldconfig" "$(dpkg-deb -I "$bdir/$runtime_deb" triggers)"
for deb in "$runtime_deb" "$dev_deb" "$tool_deb"; do
    scripts=$(dpkg-deb --ctrl-tarfile "$bdir/$deb" | tar -tf - | grep -E 'inst$|rm$' || true)
    expect_list "$deb maintainer scripts" "" "$scripts"
done

echo "-- cmake --install into a temporary prefix"
prefix=$scratch/prefix
cmake --install "$bdir" --prefix "$prefix" >/dev/null
expect_list "installed files" "$(printf '%s\n%s\n%s\n' "$dev_files" "$runtime_files" "$tool_files" | LC_ALL=C sort)" \
    "$(tree_of "$prefix")"
dynamic=$(readelf -d "$prefix/$libdir/libRVQLog.so.$version")
echo "$dynamic" | grep -qF "Library soname: [libRVQLog.so.$major]" || fail "SONAME is not libRVQLog.so.$major"
# shellcheck disable=SC2016 # $ORIGIN is the loader's, not the shell's
echo "$dynamic" | grep -qF 'Library runpath: [$ORIGIN]' || fail "installed run path is not \$ORIGIN"
if grep -rlF "$src" "$prefix/include" "$prefix/$libdir/cmake" "$prefix/$libdir/pkgconfig"; then
    fail "installed package files name the source or build tree"
fi
# shellcheck disable=SC2016 # ${pcfiledir} is pkg-config's
grep -qxF 'prefix=${pcfiledir}/../../..' "$prefix/$libdir/pkgconfig/rvqlog.pc" ||
    fail "rvqlog.pc does not find its prefix from where it lies"
expect_resolves "$prefix/bin/rvqlog" "$prefix/$libdir"
[ "$("$prefix/bin/rvqlog" --version)" = "rvqlog $version" ] || fail "the installed tool does not say its version"

echo "-- C example through pkg-config, against the prefix"
[ "$(PKG_CONFIG_PATH=$prefix/$libdir/pkgconfig pkg-config --modversion rvqlog)" = "$version" ] ||
    fail "pkg-config rvqlog does not give version $version"
check_c_example "$prefix/$libdir/pkgconfig" "$prefix/$libdir"

echo "-- Qt example through find_package, against the prefix"
qt_run=$(build_example qt-find-package RVQLog)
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

echo "-- C example against the unpacked packages, through pkg-config alone"
root=$scratch/root
for deb in "$runtime_deb" "$dev_deb" "$tool_deb"; do dpkg -x "$bdir/$deb" "$root"; done
# The packages' pkg-config file names /usr: an unpacked tree is a sysroot.
export PKG_CONFIG_SYSROOT_DIR=$root
flags=$(PKG_CONFIG_PATH=$root/usr/$libdir/pkgconfig pkg-config --cflags --libs rvqlog | sed 's/ *$//')
[ "$flags" = "-I$root/usr/include -L$root/usr/$libdir -lRVQLog" ] ||
    fail "pkg-config flags '$flags' do not point into the unpacked tree"
check_c_example "$root/usr/$libdir/pkgconfig" "$root/usr/$libdir"

echo "-- C hosts without Qt development files"
# A C project that finds the library through its CMake package.
cmake_host=$scratch/cmake-c-host
mkdir -p "$cmake_host"
cat >"$cmake_host/CMakeLists.txt" <<'EOF'
cmake_minimum_required(VERSION 3.16)
project(rvqlog_cmake_c_host LANGUAGES C)
find_package(RVQLog 1 REQUIRED)
add_executable(rvqlog-c-hello hello.c)
target_link_libraries(rvqlog-c-hello PRIVATE RVQLog::RVQLog)
EOF
cp "$src/examples/c-pkgconfig/hello.c" "$cmake_host/"
# Both hosts, built with Qt's development files out of sight: in a mount
# namespace of its own, empty directories are mounted over Qt's headers and
# CMake packages and an empty file over each of its pkg-config files (the
# rest of the machine goes on seeing them).
qt_dev_dirs=$(dpkg -L qtbase5-dev | grep -E '^/usr/include/[^/]+/qt5$|/cmake/Qt5[^/]*$' | sort -u)
qt_dev_pcs=$(dpkg -L qtbase5-dev | grep -E '/pkgconfig/Qt5[^/]*\.pc$' | sort -u)
[ -n "$qt_dev_dirs" ] || fail "no Qt development directories to hide"
cat >"$scratch/without-qt.sh" <<EOF
set -e
for d in $(echo $qt_dev_dirs); do mount -t tmpfs rvqlog-hides-qt "\$d"; done
for f in $(echo $qt_dev_pcs); do mount --bind /dev/null "\$f"; done
[ -z "\$(ls /usr/$libdir/cmake/Qt5Core)" ] && [ ! -s /usr/$libdir/pkgconfig/Qt5Core.pc ]
cmake -S "$cmake_host" -B "$cmake_host/build" -DCMAKE_PREFIX_PATH="$root/usr" \
    -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF -DCMAKE_BUILD_RPATH="$root/usr/$libdir" >/dev/null
cmake --build "$cmake_host/build" >/dev/null
cp "$src/examples/c-pkgconfig/hello.c" "$src/examples/c-pkgconfig/Makefile" "$scratch/make-c-host/"
PKG_CONFIG_PATH="$root/usr/$libdir/pkgconfig" make -s -C "$scratch/make-c-host" LDFLAGS="-Wl,-rpath,$root/usr/$libdir"
EOF
mkdir -p "$scratch/make-c-host"
unshare --mount --propagation private sh "$scratch/without-qt.sh" >"$scratch/without-qt.out" 2>&1 ||
    { cat "$scratch/without-qt.out" >&2; fail "a C host does not build without Qt development files"; }
for host in "$cmake_host/build/rvqlog-c-hello" "$scratch/make-c-host/rvqlog-c-hello"; do
    expect_resolves "$host" "$root/usr/$libdir"
    check_c_tree "$host"
done

unset PKG_CONFIG_SYSROOT_DIR

echo "-- the packages installed as the README says"
install_line=$(echo "$package_block" | grep '^apt-get ')
installed_here=$packages
# Run as printed, the README's line waits like the purges for a package
# lock another install holds, instead of failing at once.
printf 'DPkg::Lock::Timeout "600";\n' >"$scratch/apt.conf"
export APT_CONFIG="$scratch/apt.conf"
run_readme "$src" "$install_line"
expect_resolves /usr/bin/rvqlog "/usr/$libdir"
[ "$(rvqlog --version)" = "rvqlog $version" ] || fail "the packaged tool does not say its version"
for f in /usr/share/man/man1/rvqlog.1.gz /usr/share/bash-completion/completions/rvqlog; do
    [ -f "$f" ] || fail "$f is not installed"
done
zcat /usr/share/man/man1/rvqlog.1.gz | grep -q '^\.SH EXIT STATUS' || fail "rvqlog(1) has no EXIT STATUS"
for section in ENVIRONMENT 'SEE ALSO'; do
    zcat /usr/share/man/man1/rvqlog.1.gz | grep -q "^\.SH $section" || fail "rvqlog(1) has no $section"
done
zcat /usr/share/man/man1/rvqlog.1.gz | grep -q '^\.BR lnav (1)' || fail "rvqlog(1) does not point to lnav"
# /usr/include is the compiler's own: nothing to add.
cflags=$(pkg-config --cflags rvqlog)
[ -z "$(echo "$cflags" | tr -d ' ')" ] || fail "pkg-config --cflags rvqlog prints '$cflags', not the plain system path"

echo "-- the README's C host and tool commands, as printed"
readme_c=$scratch/readme-c
mkdir "$readme_c"
readme_block 'A host in C' c 1 >"$readme_c/hello.c"
run_readme "$readme_c" "$(readme_block 'A host in C' sh 1)"
check_readme_c_host "$scratch/readme.out"
expect_resolves "$readme_c/hello" "/usr/$libdir"
remember_new_dir "$app_dir"
# The last command follows until interrupted: it gets an interrupt after
# two seconds, and its own exit status.
tool_block=$(readme_block 'The command-line tool' sh 1 |
    sed 's/^\(rvqlog show .*--follow\)/timeout --preserve-status -s INT 2 \1/')
run_readme "$scratch" "$tool_block"
grep -q '√操作：backup done' "$scratch/readme.out" || { cat "$scratch/readme.out" >&2; fail "the README's tool commands"; }
apt-get purge -y -o DPkg::Lock::Timeout=600 $packages >/dev/null
installed_here=""
[ ! -e "/usr/$libdir/libRVQLog.so.$major" ] || fail "purging the packages leaves the library"

echo "-- the library as a subproject"
sub=$scratch/subproject
cmake -S "$src/examples/subproject" -B "$sub/build" -DRVQLOG_SOURCE_DIR="$src" >/dev/null ||
    fail "the subproject example does not configure"
cmake --build "$sub/build" -j"$(nproc)" >/dev/null || fail "the subproject example does not build"
built=$(find "$sub/build" -type f -perm -u+x \( -name 'tst_*' -o -name rvqlog -o -name 'rvqlog_demo' \) | head -n 1)
[ -z "$built" ] || fail "a subproject build builds $built"
# The parent sets no build type: the library is optimised all the same.
grep -q -- '-O2' "$sub/build/_deps/rvqlog-build/RVQLog/CMakeFiles/rvqlog_objects.dir/flags.make" ||
    fail "the library built as a subproject without a build type is not optimised"
mkdir -p "$sub/run"
run_frozen "$sub" "$sub/build/rvqlog-subproject-hello" "$sub/run"
expect_file "$sub/run/Log/2024-03-05/Sub.log" '%s\r\n' "$banner" "$stamp  +普通：built with the library as a subproject"
cmake --install "$sub/build" --prefix "$sub/alone" >/dev/null
expect_list "subproject install" "bin/rvqlog-subproject-hello" "$(tree_of "$sub/alone")"
cmake -S "$src/examples/subproject" -B "$sub/build" -DRVQLOG_INSTALL=ON >/dev/null
cmake --build "$sub/build" -j"$(nproc)" >/dev/null
cmake --install "$sub/build" --prefix "$sub/with" >/dev/null
sub_libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' "$sub/build/CMakeCache.txt")
expect_resolves "$sub/with/bin/rvqlog-subproject-hello" "$sub/with/$sub_libdir"
[ -f "$sub/with/$sub_libdir/cmake/RVQLog/RVQLogConfig.cmake" ] || fail "RVQLOG_INSTALL=ON does not install the package files"
# From a git repository at a commit, as the README says FetchContent takes
# it (there are no release tags).
if commit=$(git -C "$repo" rev-parse HEAD 2>/dev/null); then
    cmake -S "$src/examples/subproject" -B "$sub/git" -DRVQLOG_GIT_REPOSITORY="$repo" -DRVQLOG_GIT_TAG="$commit" >/dev/null ||
        fail "the subproject example does not configure from git at $commit"
    cmake --build "$sub/git" -j"$(nproc)" >/dev/null || fail "the subproject example does not build from git"
    [ -d "$sub/git/_deps/rvqlog-src/.git" ] || fail "FetchContent did not clone the repository"
else
    echo "packaging: no git repository at $repo: FetchContent from git not tried"
fi

echo "FIGURE: packaging: $runtime_deb $(stat -c %s "$bdir/$runtime_deb") bytes (shared object $(stat -c %s "$root/usr/$libdir/libRVQLog.so.$version") bytes), $dev_deb $(stat -c %s "$bdir/$dev_deb") bytes, $tool_deb $(stat -c %s "$bdir/$tool_deb") bytes, lintian without errors"
echo "FIGURE: packaging: README install and packages, three packages installed and purged, five C hosts (two without Qt development files), a Qt host and a subproject checked in $(($(date +%s) - started)) s"

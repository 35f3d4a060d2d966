#!/bin/sh
# Installs what building, testing and benchmarking need (Debian 12). As root.
set -e
# Each package, and what uses it.
PACKAGES="
qtbase5-dev         the library, its tests and the tool (Qt 5 Core and Test)
qt6-base-dev        the Qt 6 build and its tests (Qt 6 Core and Test)
qt6-5compat-dev     the Qt 6 build's GB2312 codec for Debug.ini
cmake               every build, CTest and CPack
g++                 every build but the fuzzers; its sanitizer runtimes
make                every build (CMake makes Makefiles), the C example (packaging check)
pkg-config          the C example built through pkg-config (packaging check)
faketime            the frozen clock of the test hosts and of the checks
clang               the fuzzers (fuzz check)
libclang-rt-14-dev  libFuzzer and clang's sanitizer runtimes (fuzz check)
libspdlog-dev       the benchmark's comparison (bench.sh, bench-smoke check)
rsyslog             the agent and the collector (shipping check)
dpkg-dev            dpkg-shlibdeps, which CPack's Debian packages take their dependencies from
file                CPack's Debian generator, which finds the binaries to give dpkg-shlibdeps
postgresql-15       the fleet store's tests and benchmark (a cluster each test starts itself)
rsyslog-pgsql       the rsyslog path into the fleet store (shipping check)
libpq-dev           rvqlog ship and the fleet page (libpq)
lnav                the lnav check
lintian             the packaging check
debhelper           the packaging check's symbols file (dpkg-gensymbols)
valgrind            the instruction count (callgrind.sh)
libfuse3-dev        the power-cut simulator (a FUSE file system of the tests)
fuse3               the power-cut simulator's mount helper
libsqlite3-dev      the durable benchmark's comparison (SQLite in WAL mode)
zlib1g-dev          compressed archives
libmicrohttpd-dev   the fleet page's web service
chromium            the fleet page's browser test
fonts-wqy-microhei  the browser test's screenshot: glyphs for the Chinese type marks
"
missing=""
for p in $(printf '%s\n' "$PACKAGES" | sed -n 's/^\([^ ]\{1,\}\).*/\1/p'); do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
    export DEBIAN_FRONTEND=noninteractive
    # rsyslog-pgsql would otherwise set up a database of its own in the
    # machine's default cluster.
    echo "rsyslog-pgsql rsyslog-pgsql/dbconfig-install boolean false" | debconf-set-selections
    apt-get -o DPkg::Lock::Timeout=900 update
    apt-get -o DPkg::Lock::Timeout=900 install -y --no-install-recommends $missing
fi

# Node.js and npm for the browser test: Debian's, unless the machine has
# its own already (a newer Node.js brings its npm along).
if ! command -v npm >/dev/null 2>&1; then
    apt-get -o DPkg::Lock::Timeout=900 update
    DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 install -y --no-install-recommends nodejs npm
fi
# The browser test's npm packages (tests/web/package-lock.json), once per
# change of the lock file. Playwright downloads no browser of its own: the
# test drives Debian's Chromium.
web_tests=$(dirname "$0")/../tests/web
if ! cmp -s "$web_tests/package-lock.json" "$web_tests/node_modules/.rvqlog-installed-lock"; then
    (cd "$web_tests" && npm ci --no-audit --no-fund --loglevel=error)
    cp "$web_tests/package-lock.json" "$web_tests/node_modules/.rvqlog-installed-lock"
fi

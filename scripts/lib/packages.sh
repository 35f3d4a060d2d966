# Sourced by the checks that need Debian packages. A check never installs
# one: scripts/install-deps.sh installs everything once, up front, so that
# no two checks wait on each other's package lock. Needs fail from the
# check.

# require_packages PACKAGE...: fails naming each one that is not installed.
require_packages() {
    missing=
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
    done
    [ -z "$missing" ] || fail "not installed:$missing (sh scripts/install-deps.sh installs them)"
}

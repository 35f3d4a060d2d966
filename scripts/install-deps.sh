#!/bin/sh
# Installs what building, testing and benchmarking need (Debian 12). As root.
set -e
PACKAGES="qtbase5-dev qt6-base-dev qt6-5compat-dev cmake g++ make pkg-config faketime clang
libclang-rt-14-dev libspdlog-dev libbenchmark-dev rsyslog dpkg-dev file"
missing=""
for p in $PACKAGES; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update
    apt-get install -y --no-install-recommends $missing
fi

# Sourced by the checks that run programs under a frozen clock: sets
# faketime_lib to the path of libfaketime, or calls fail when it is missing.
faketime_lib=
for f in /usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1 /usr/lib/faketime/libfaketime.so.1 \
         /usr/lib64/faketime/libfaketime.so.1; do
    [ -e "$f" ] && faketime_lib=$f && break
done
[ -n "$faketime_lib" ] || fail "libfaketime is not installed (Debian package faketime)"

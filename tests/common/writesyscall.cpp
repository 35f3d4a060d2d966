#include "writesyscall.h"

#include <atomic>
#include <cstdarg>
#include <dlfcn.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

using SyscallFn = long (*)(long, ...);

// Looked up without a function-local static: its guard may itself wait in
// a futex through syscall().
std::atomic<SyscallFn> gRealSyscall{nullptr};
std::atomic<WriteRoute> gRoute{nullptr};

SyscallFn RealSyscall()
{
    SyscallFn real = gRealSyscall.load();
    if (!real) {
        real = reinterpret_cast<SyscallFn>(dlsym(RTLD_NEXT, "syscall"));
        gRealSyscall.store(real);
    }
    return real;
}

} // namespace

void RouteSyscallWrite(WriteRoute route)
{
    gRoute.store(route);
}

ssize_t SystemWrite(int fd, const void* buf, size_t count)
{
    return RealSyscall()(SYS_write, fd, buf, count);
}

extern "C" long syscall(long number, ...) __THROW
{
    // Six words, as the kernel takes them; a call that passes fewer leaves
    // the others unused.
    va_list args;
    va_start(args, number);
    long a[6];
    for (long& arg : a)
        arg = va_arg(args, long);
    va_end(args);
    if (number == SYS_write) {
        const WriteRoute route = gRoute.load();
        const auto buf = reinterpret_cast<const void*>(a[1]);
        return route ? route(int(a[0]), buf, size_t(a[2])) : write(int(a[0]), buf, size_t(a[2]));
    }
    return RealSyscall()(number, a[0], a[1], a[2], a[3], a[4], a[5]);
}

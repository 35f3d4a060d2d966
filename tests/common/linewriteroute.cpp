#include "linewriteroute.h"

#include <sys/syscall.h>
#include <unistd.h>

namespace {

ssize_t CallWrite(int fd, const void* buf, size_t count)
{
    return write(fd, buf, count);
}

// From the start, so that a test's own write() sees every line.
const bool gRoutedAtLoad = (gLineWriteRoute.store(CallWrite), true);

} // namespace

void RouteLineWrite(LineWriteRoute route)
{
    gLineWriteRoute.store(route ? route : CallWrite);
}

ssize_t SystemWrite(int fd, const void* buf, size_t count)
{
    return syscall(SYS_write, fd, buf, count);
}

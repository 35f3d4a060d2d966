/*
 * Converts between write()'s -1 with errno and the kernel's single -errno result.
 */
#include "disk/linewrite.h"

#include <cerrno>

std::atomic<LineWriteRoute> gLineWriteRoute{nullptr};

ssize_t WriteThroughRoute(int fd, const void* buf, size_t count)
{
    const ssize_t result = gLineWriteRoute.load()(fd, buf, count);
    return result < 0 ? -errno : result;
}

ssize_t LineWriteError(ssize_t result)
{
    // A result of -4 (-EINTR) sets errno to 4.
    errno = int(-result);
    return -1;
}

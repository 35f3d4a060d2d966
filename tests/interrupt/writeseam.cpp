#include "writeseam.h"

#include "linewriteroute.h"

#include <atomic>
#include <cstring>
#include <pthread.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

std::atomic<const char*> gMarker{nullptr};
SeamAction gAction = nullptr;

// True, once, for the bytes that carry the armed marker.
bool TakesMarker(const void* buf, size_t count)
{
    const char* marker = gMarker.load();
    if (!marker || !memmem(buf, count, marker, strlen(marker)))
        return false;
    return gMarker.exchange(nullptr) != nullptr;
}

// The system call: no cancellation point.
ssize_t SeamSyscallWrite(int fd, const void* buf, size_t count)
{
    if (TakesMarker(buf, count))
        return gAction(fd, buf, count);
    return RealWrite(fd, buf, count);
}

// Like the C library's, write() and writev() are cancellation points.
void CancellationPoint()
{
    pthread_testcancel();
}

} // namespace

void ArmWriteSeam(const char* marker, SeamAction action)
{
    gAction = action;
    RouteLineWrite(SeamSyscallWrite);
    gMarker.store(marker);
}

ssize_t RealWrite(int fd, const void* buf, size_t count)
{
    return SystemWrite(fd, buf, count);
}

extern "C" ssize_t write(int fd, const void* buf, size_t count)
{
    CancellationPoint();
    return SeamSyscallWrite(fd, buf, count);
}

extern "C" ssize_t writev(int fd, const struct iovec* iov, int iovcnt)
{
    CancellationPoint();
    for (int i = 0; i < iovcnt; ++i) {
        if (TakesMarker(iov[i].iov_base, iov[i].iov_len)) {
            // Gathered into one buffer, so that the action sees one write.
            size_t total = 0;
            for (int j = 0; j < iovcnt; ++j)
                total += iov[j].iov_len;
            char* line = new char[total];
            size_t at = 0;
            for (int j = 0; j < iovcnt; ++j) {
                memcpy(line + at, iov[j].iov_base, iov[j].iov_len);
                at += iov[j].iov_len;
            }
            const ssize_t written = gAction(fd, line, total);
            delete[] line;
            return written;
        }
    }
    return syscall(SYS_writev, fd, iov, iovcnt);
}

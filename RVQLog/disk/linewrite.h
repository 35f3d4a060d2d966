// The write(2) of a usual record's line: the system call itself, which,
// unlike the C library's write(), is no cancellation point
// (runtime/cancellation.h).
#ifndef RVQLOG_LINEWRITE_H
#define RVQLOG_LINEWRITE_H

#include <QtGlobal>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

// Where tests send the line's write instead, to cut or interrupt it: a
// function that returns what write() returns. Null, the system call.
using LineWriteRoute = ssize_t (*)(int fd, const void* buf, size_t count);
extern std::atomic<LineWriteRoute> gLineWriteRoute;

// The route's answer in the kernel's form.
[[gnu::noinline, gnu::cold]] ssize_t WriteThroughRoute(int fd, const void* buf, size_t count);

// Writes count bytes to fd. Returns the bytes written, or the error as
// the kernel gives it, -errno (LineWriteError makes it write()'s form).
inline ssize_t WriteLineNow(int fd, const void* buf, size_t count)
{
    if (Q_UNLIKELY(gLineWriteRoute.load(std::memory_order_relaxed)))
        return WriteThroughRoute(fd, buf, count);
#if defined(__x86_64__)
    // Inline, as the C library's syscall() would not be: it costs a call
    // and the moves of every argument by one register.
    ssize_t result;
    asm volatile("syscall"
                 : "=a"(result)
                 : "0"(long(SYS_write)), "D"(long(fd)), "S"(buf), "d"(count)
                 : "rcx", "r11", "memory");
    return result;
#else
    const ssize_t result = syscall(SYS_write, fd, buf, count);
    return result < 0 ? -errno : result;
#endif
}

// For a result of WriteLineNow below 0: sets errno and gives -1, as
// write() does.
ssize_t LineWriteError(ssize_t result);

#endif // RVQLOG_LINEWRITE_H

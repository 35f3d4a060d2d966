// Built without large-file renaming, so that open and open64 (and their
// kin) are each the function of that name.
#undef _FILE_OFFSET_BITS
#include "cancelpoints.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

namespace {

// How many InsideLibraryCall scopes this thread is in; Reached() checks only while it is above
// zero. It is per thread, so one thread's call does not put the others under the check, and a
// count rather than a flag, so leaving a nested scope keeps the outer one in force (1, 2, 1, 0).
thread_local int tCallDepth = 0;

// Goes through syscall() because write() in this program is the checked one below. The text must
// end in a null byte, and a failed or short write is ignored.
void Say(const char* text)
{
    syscall(SYS_write, 2, text, strlen(text));
}

// Ends the host when this thread is inside a call with cancellation enabled.
void Reached(const char* szName)
{
    // The host's own file work, done outside a library call, passes unchecked.
    if (tCallDepth == 0)
        return;
    int state = PTHREAD_CANCEL_DISABLE;
    // POSIX has no plain query for the cancel state, so it is read by setting it. Holding
    // cancellation off also covers the message below; the previous state has to be put back before
    // returning.
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &state);
    if (state == PTHREAD_CANCEL_ENABLE) {
        Say("testhost: cancellation point ");
        Say(szName);
        Say(" reached inside a call of the library with cancellation enabled\n");
        std::abort();
    }
    pthread_setcancelstate(state, nullptr);
}

// RTLD_NEXT searches the objects after this one, which finds the C library's function; calling it
// by name would re-enter the wrapper. The cast is unchecked, so Fn must match the real signature.
template <typename Fn>
Fn Next(const char* szName)
{
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, szName));
}

} // namespace

InsideLibraryCall::InsideLibraryCall()
{
    ++tCallDepth;
}

// Runs on an exception too, but not on std::exit() from inside a call: that unwinds nothing, so
// exit-time work on this thread is still checked.
InsideLibraryCall::~InsideLibraryCall()
{
    --tCallDepth;
}

// open and openat take a mode only when they may create the file.
extern "C" int open(const char* path, int flags, ...)
{
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list args;
        va_start(args, flags);
        mode = mode_t(va_arg(args, int));
        va_end(args);
    }
    // Checked before forwarding, so a violation ends the host with the file neither opened nor
    // created.
    Reached("open");
    // Looked up on the first call and kept for later ones.
    static const auto next = Next<int (*)(const char*, int, ...)>("open");
    // Passing a mode is harmless when nothing is created: open() then ignores it.
    return next(path, flags, mode);
}

extern "C" int open64(const char* path, int flags, ...)
{
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list args;
        va_start(args, flags);
        mode = mode_t(va_arg(args, int));
        va_end(args);
    }
    Reached("open64");
    static const auto next = Next<int (*)(const char*, int, ...)>("open64");
    return next(path, flags, mode);
}

extern "C" int openat(int dir, const char* path, int flags, ...)
{
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list args;
        va_start(args, flags);
        mode = mode_t(va_arg(args, int));
        va_end(args);
    }
    Reached("openat");
    static const auto next = Next<int (*)(int, const char*, int, ...)>("openat");
    return next(dir, path, flags, mode);
}

extern "C" int openat64(int dir, const char* path, int flags, ...)
{
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list args;
        va_start(args, flags);
        mode = mode_t(va_arg(args, int));
        va_end(args);
    }
    Reached("openat64");
    static const auto next = Next<int (*)(int, const char*, int, ...)>("openat64");
    return next(dir, path, flags, mode);
}

// Of fcntl's commands, those that wait for a lock are cancellation points.
extern "C" int fcntl(int fd, int cmd, ...)
{
    va_list args;
    va_start(args, cmd);
    // One pointer-sized word carries whatever the command takes, a lock's address or a number, and
    // is handed on without being interpreted.
    void* arg = va_arg(args, void*);
    va_end(args);
    // F_SETLK, which fails at once instead of waiting, goes through unchecked.
    if (cmd == F_SETLKW || cmd == F_OFD_SETLKW)
        Reached("fcntl");
    static const auto next = Next<int (*)(int, int, ...)>("fcntl");
    return next(fd, cmd, arg);
}

extern "C" int fcntl64(int fd, int cmd, ...)
{
    va_list args;
    va_start(args, cmd);
    void* arg = va_arg(args, void*);
    va_end(args);
    if (cmd == F_SETLKW || cmd == F_OFD_SETLKW)
        Reached("fcntl64");
    static const auto next = Next<int (*)(int, int, ...)>("fcntl64");
    return next(fd, cmd, arg);
}

extern "C" int close(int fd)
{
    Reached("close");
    static const auto next = Next<int (*)(int)>("close");
    return next(fd);
}

// Counts as reached even when data is ready and the call would not block, so the check does not
// depend on timing.
extern "C" ssize_t read(int fd, void* buf, size_t count)
{
    Reached("read");
    static const auto next = Next<ssize_t (*)(int, void*, size_t)>("read");
    return next(fd, buf, count);
}

extern "C" ssize_t write(int fd, const void* buf, size_t count)
{
    Reached("write");
    static const auto next = Next<ssize_t (*)(int, const void*, size_t)>("write");
    return next(fd, buf, count);
}

extern "C" ssize_t writev(int fd, const struct iovec* iov, int count)
{
    Reached("writev");
    static const auto next = Next<ssize_t (*)(int, const struct iovec*, int)>("writev");
    return next(fd, iov, count);
}

extern "C" int fsync(int fd)
{
    Reached("fsync");
    static const auto next = Next<int (*)(int)>("fsync");
    return next(fd);
}

extern "C" int fdatasync(int fd)
{
    Reached("fdatasync");
    static const auto next = Next<int (*)(int)>("fdatasync");
    return next(fd);
}

extern "C" int fallocate(int fd, int mode, off_t offset, off_t length)
{
    Reached("fallocate");
    static const auto next = Next<int (*)(int, int, off_t, off_t)>("fallocate");
    return next(fd, mode, offset, length);
}

extern "C" int fallocate64(int fd, int mode, off64_t offset, off64_t length)
{
    Reached("fallocate64");
    static const auto next = Next<int (*)(int, int, off64_t, off64_t)>("fallocate64");
    return next(fd, mode, offset, length);
}

extern "C" int nanosleep(const struct timespec* request, struct timespec* remaining)
{
    Reached("nanosleep");
    static const auto next = Next<int (*)(const struct timespec*, struct timespec*)>("nanosleep");
    return next(request, remaining);
}

// The result goes back untouched: this function returns its error number directly, while
// nanosleep() returns -1 and sets errno.
extern "C" int clock_nanosleep(clockid_t clock, int flags, const struct timespec* request,
                               struct timespec* remaining)
{
    Reached("clock_nanosleep");
    static const auto next = Next<int (*)(clockid_t, int, const struct timespec*,
                                          struct timespec*)>("clock_nanosleep");
    return next(clock, flags, request, remaining);
}

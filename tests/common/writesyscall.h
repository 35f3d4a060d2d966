// The library writes a usual record's line with syscall(SYS_write, ...),
// which, unlike the C library's write(), is no cancellation point. A test
// that puts a write() of its own in front of the C library's links
// writesyscall.cpp, whose syscall() sends those writes through a route,
// write() unless told otherwise, and every other system call on as it is.
#ifndef RVQLOG_TESTS_WRITESYSCALL_H
#define RVQLOG_TESTS_WRITESYSCALL_H

#include <sys/types.h>

#include <cstddef>

using WriteRoute = ssize_t (*)(int fd, const void* buf, size_t count);

// Where syscall(SYS_write, ...) goes from now on (null: write()).
void RouteSyscallWrite(WriteRoute route);

// The system call itself, past every route.
ssize_t SystemWrite(int fd, const void* buf, size_t count);

#endif // RVQLOG_TESTS_WRITESYSCALL_H

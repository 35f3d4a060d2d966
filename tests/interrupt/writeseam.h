// A seam in write(2) for hosts that interrupt the library at a chosen
// record: the host defines write and writev itself, cancellation points as
// the C library's are, so the library's calls (and everybody else's in the
// process) go through these; and the library's write of a usual record,
// the system call itself, goes through the seam too (linewriteroute.h), no
// cancellation point. The host links the library's objects, as that
// route is not part of the shared object's interface.
#ifndef RVQLOG_TESTS_WRITESEAM_H
#define RVQLOG_TESTS_WRITESEAM_H

#include <sys/types.h>

#include <cstddef>

// Called instead of the write that carries the marker; returns what the
// write returns (RealWrite for the real one).
using SeamAction = ssize_t (*)(int fd, const void* buf, size_t count);

// The next write(2) or writev(2) whose bytes contain marker calls action
// instead, once. The marker must lie within one buffer of a writev.
void ArmWriteSeam(const char* marker, SeamAction action);

// The system call itself, past the seam.
ssize_t RealWrite(int fd, const void* buf, size_t count);

#endif // RVQLOG_TESTS_WRITESEAM_H

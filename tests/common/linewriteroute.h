// The library writes a usual record's line with the system call itself
// (disk/linewrite.h), past any write() a test puts in front of the C
// library's. A test that links linewriteroute.cpp, with the library's
// objects, sends those writes through a route instead: write() unless
// told otherwise.
#ifndef RVQLOG_TESTS_LINEWRITEROUTE_H
#define RVQLOG_TESTS_LINEWRITEROUTE_H

#include "disk/linewrite.h"

// Where the library's line writes go from now on (null: write()).
void RouteLineWrite(LineWriteRoute route);

// The system call itself, past every route.
ssize_t SystemWrite(int fd, const void* buf, size_t count);

#endif // RVQLOG_TESTS_LINEWRITEROUTE_H

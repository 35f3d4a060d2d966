// Forking a host whose other threads are busy in the library.
#ifndef RVQLOG_TESTS_FORKER_H
#define RVQLOG_TESTS_FORKER_H

#include <functional>

struct ForkTally {
    int forked = 0; // children that ran
    int hung = 0; // children that did not end in time and were killed
    int failed = 0; // children that ended otherwise than by exit(0)
};

// Forks children one after the other. Each runs childWrites(number) right
// after the fork and then ends with exit() (not _exit, so that the
// library's own exit runs in the child too): status 0 when childWrites
// returned true. The parent waits for each child a bounded time; a child
// still running then is taken as hung, killed, and no further child is
// forked, so that a library that hangs children fails quickly.
ForkTally ForkChildren(int children, const std::function<bool(int)>& childWrites);

#endif // RVQLOG_TESTS_FORKER_H

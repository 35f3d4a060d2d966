// The library's own threads as the tests see them: by the names they
// carry in /proc/self/task/*/comm ("rvqlog-upkeep", "rvqlog-window").
#ifndef RVQLOG_TESTS_LIBRARYTHREADS_H
#define RVQLOG_TESTS_LIBRARYTHREADS_H

#include <QByteArray>

#include <functional>

// How many threads of this process are named name now.
int ThreadsNamed(const QByteArray& name);

// Waits until done() holds, at most timeoutMs; true when it does. Through
// the library's own state (CRVApp::IsUpkeepBusy) the wait is one that
// ThreadSanitizer sees, unlike a look at /proc.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 60000);

// Waits until no thread of this process is named name, at most timeoutMs;
// true when none is left. The upkeep's thread ends once its walks are
// done, so this waits for the caps walk a call asked for.
bool WaitUntilNoThreadNamed(const QByteArray& name, int timeoutMs = 60000);

#endif // RVQLOG_TESTS_LIBRARYTHREADS_H

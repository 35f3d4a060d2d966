// The two futex(2) operations the library's own waits are built on.
#ifndef RVQLOG_FUTEX_H
#define RVQLOG_FUTEX_H

#include <atomic>
#include <ctime>

// Sleeps while word holds value, at most *timeout (null: no limit), until
// a FutexWake on word; may return early for no reason.
void FutexWait(std::atomic<int>& word, int value, const timespec* timeout = nullptr);
// Wakes up to count threads sleeping on word.
void FutexWake(std::atomic<int>& word, int count);

#endif // RVQLOG_FUTEX_H

// LogLock: the lock of one named log, and of the library's other short holds.
#ifndef RVQLOG_LOGLOCK_H
#define RVQLOG_LOGLOCK_H

#include "runtime/threadstate.h"

#include <QtGlobal>

#include <atomic>

// A non-recursive lock in one word that knows its holder: 0 free, else
// the holding thread's tag (even, see ThreadState::nLockTag) with the low
// bit set while a thread sleeps for it. Taking and letting go are a single
// atomic instruction inline, where QMutex (Qt 5) makes a call into Qt for
// each; and every path is in this library's code, where ThreadSanitizer
// sees it. Records only ever try a log's lock (group commit queues them
// instead of waiting); lock(), which sleeps, is for the registry, the
// direct file log and the fork handler.
//
// The holder is in the same word as the state, so a signal handler that
// interrupted a thread at any instruction can tell whether that thread
// holds the lock (IsHeldByThisThread): fork() from a handler must not wait
// for a lock that only the interrupted code below it can let go.
class LogLock {
public:
    LogLock() = default;
    Q_DISABLE_COPY(LogLock)

    bool tryLock() { return tryLock(0); }
    // The same with the thread's tag at hand (ThreadState::nLockTag; 0 is
    // looked up here), which spares a record a second look at its
    // thread-local state.
    bool tryLock(int nTag)
    {
        int expected = 0;
        return m_nState.compare_exchange_strong(expected, nTag != 0 ? nTag : ThisThreadsTag(),
                                                std::memory_order_acquire,
                                                std::memory_order_relaxed);
    }
    void lock()
    {
        if (!tryLock())
            LockContended();
    }
    void unlock()
    {
        if (m_nState.exchange(0, std::memory_order_release) & kSleeperBit)
            WakeOne();
    }
    bool IsHeldByThisThread() const
    {
        return (m_nState.load(std::memory_order_relaxed) & ~kSleeperBit) == ThisThreadsTag();
    }

private:
    static constexpr int kSleeperBit = 1;

    static int ThisThreadsTag()
    {
        const int tag = tThreadState.nLockTag;
        return tag != 0 ? tag : ClaimLockTag();
    }
    [[gnu::noinline]] static int ClaimLockTag();
    [[gnu::noinline]] void LockContended();
    [[gnu::noinline]] void WakeOne();

    std::atomic<int> m_nState{0};
};

// Holds a LogLock for a scope.
class LogLocker {
public:
    explicit LogLocker(LogLock& lock)
        : m_lock(lock)
    {
        m_lock.lock();
    }
    ~LogLocker() { m_lock.unlock(); }
    Q_DISABLE_COPY(LogLocker)

private:
    LogLock& m_lock;
};

#endif // RVQLOG_LOGLOCK_H

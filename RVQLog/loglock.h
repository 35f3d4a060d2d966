// LogLock: the lock of one named log.
#ifndef RVQLOG_LOGLOCK_H
#define RVQLOG_LOGLOCK_H

#include <atomic>

// A non-recursive lock in one word: 0 free, 1 held, 2 held while a thread
// sleeps for it. Taking and letting go are a single atomic instruction
// inline, where QMutex (Qt 5) makes a call into Qt for each; and every path
// is in this library's code, where ThreadSanitizer sees it. Records only
// ever try it (group commit queues them instead of waiting); lock(), which
// sleeps, is for the fork handler.
class LogLock {
public:
    LogLock() = default;
    LogLock(const LogLock&) = delete;
    LogLock& operator=(const LogLock&) = delete;

    bool tryLock()
    {
        int expected = 0;
        return m_nState.compare_exchange_strong(expected, 1, std::memory_order_acquire,
                                                std::memory_order_relaxed);
    }
    void lock()
    {
        if (!tryLock())
            LockContended();
    }
    void unlock()
    {
        if (m_nState.exchange(0, std::memory_order_release) == 2)
            WakeOne();
    }

private:
    [[gnu::noinline]] void LockContended();
    [[gnu::noinline]] void WakeOne();

    std::atomic<int> m_nState{0};
};

#endif // RVQLOG_LOGLOCK_H

// A scoped lock for locks held only for moments.
#ifndef RVQLOG_SPINNINGLOCKER_H
#define RVQLOG_SPINNINGLOCKER_H

#include "runtime/loglock.h"

#include <QtGlobal>

// Holds a LogLock for a scope, taking it the way a record should: a writer
// that finds it held tries again for a moment before it sleeps, because a
// direct file log record holds its path's lock for about one open, write(2)
// and close, less than a sleep and a wake-up cost, and a wake-up also
// delays the next holder.
class SpinningLocker {
public:
    explicit SpinningLocker(LogLock& mutex)
        : m_mutex(mutex)
    {
        for (int i = 0; i < kTries; ++i) {
            if (m_mutex.tryLock())
                return;
            Pause();
        }
        m_mutex.lock();
    }
    ~SpinningLocker() { m_mutex.unlock(); }
    Q_DISABLE_COPY(SpinningLocker)

    // A processor hint for a wait loop.
    static void Pause()
    {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }

private:
    // About 20 us of trying (a try and a pause take some 50 ns): enough to
    // wait out a few records of other threads, short next to a sync or the
    // emptying of a full file, after which the writer sleeps.
    static constexpr int kTries = 400;
    LogLock& m_mutex;
};

#endif // RVQLOG_SPINNINGLOCKER_H

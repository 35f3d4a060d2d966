// The local wall clock, read once per record; its renderings are the
// record format's (recordformat.h).
#ifndef RVQLOG_CLOCK_H
#define RVQLOG_CLOCK_H

#include "recordformat.h"

#include <QtGlobal>

#include <atomic>
#include <cstring>
#include <ctime>
#include <limits>
#include <time.h>

// True when a duty checked every 120 s is due at now after the last one at
// tLast: more than 120 s later, or earlier at all (the wall clock was set
// back, and waiting for it to catch up would skip the duty that long).
inline bool IsHeartBeatDue(qint64 now, qint64 tLast, qint64 nIntervalMSecs)
{
    // Both tests in one: a reading before tLast is a huge difference
    // unsigned.
    return quint64(now - tLast) > quint64(nIntervalMSecs);
}

// Milliseconds since the epoch, from the real-time clock.
inline qint64 CurrentMSecsSinceEpoch()
{
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Reads the local clock. The conversion to local time and the renderings
// of the second are made once per second and reused within it, because
// the conversion is the costly part of a record; only the milliseconds
// change from one reading to the next. Not thread-safe: each owner reads
// it under its own lock.
class LocalClock {
public:
    // The reading stays valid until the next Read.
    const ClockReading& Read() { return ReadAt(CurrentMSecsSinceEpoch()); }
    // The same for a moment the caller read from the clock a little
    // earlier (CurrentMSecsSinceEpoch), which saves a second reading. A
    // moment before the last one rendered (another thread wrote meanwhile)
    // is read again, so that a file's stamps only go back when the clock
    // does.
    const ClockReading& ReadAt(qint64 nMSecs)
    {
        const qint64 pinned = m_nPinnedMSecs.load(std::memory_order_relaxed);
        qint64 msecs = pinned >= 0 ? pinned : nMSecs;
        if (pinned < 0 && msecs < m_cached.msecsSinceEpoch)
            msecs = CurrentMSecsSinceEpoch();
        // Within the second rendered last, only the milliseconds change.
        qint64 msec = msecs - m_nCachedSecondStart;
        if (msec < 0 || msec >= 1000)
            msec = RenderSecondOf(msecs);
        m_cached.msecsSinceEpoch = msecs;
        memcpy(m_cached.stamp + 20, kMillisecondDigits.digits[msec], 3);
        return m_cached;
    }
    // Every later Read gives this moment instead of the real time: tests
    // pin the clock of a log with it.
    // May be moved while other threads read.
    void Pin(qint64 msecsSinceEpoch) { m_nPinnedMSecs.store(msecsSinceEpoch, std::memory_order_relaxed); }

private:
    std::atomic<qint64> m_nPinnedMSecs{-1};
    // Renders the second of nMSecs into m_cached; gives its milliseconds.
    int RenderSecondOf(qint64 nMSecs);

    // Where the rendered second begins; far from any reading at first.
    qint64 m_nCachedSecondStart = std::numeric_limits<qint64>::min() / 2;
    ClockReading m_cached;
};

#endif // RVQLOG_CLOCK_H

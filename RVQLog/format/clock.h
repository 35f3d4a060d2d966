// The local wall clock, read once per record; its renderings are the
// record format's (recordformat.h).
#ifndef RVQLOG_CLOCK_H
#define RVQLOG_CLOCK_H

#include "format/recordformat.h"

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

// Set by in-process tests (a scoped fake clock): while it is 0 or more,
// every reading gives this moment; -1, the real clock.
extern std::atomic<qint64> gFakeClockMSecs;

// Milliseconds since the epoch: the one place the library reads the wall
// clock. A call of the C interface reads it once and hands the reading to
// everything that decides by time (the refresh, the new-day pass and its
// cut-off, the caps, the channels, the direct file log), so that all of
// them see the same moment.
inline qint64 CurrentMSecsSinceEpoch()
{
    const qint64 fake = gFakeClockMSecs.load(std::memory_order_relaxed);
    if (Q_UNLIKELY(fake >= 0))
        return fake;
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
        qint64 msecs = nMSecs;
        if (msecs < m_cached.msecsSinceEpoch)
            msecs = CurrentMSecsSinceEpoch();
        // Within the second rendered last, only the milliseconds change.
        qint64 msec = msecs - m_nCachedSecondStart;
        if (msec < 0 || msec >= 1000)
            msec = RenderSecondOf(msecs);
        m_cached.msecsSinceEpoch = msecs;
        memcpy(m_cached.stamp + 20, kMillisecondDigits.digits[msec], 3);
        return m_cached;
    }

private:
    // Renders the second of nMSecs into m_cached; gives its milliseconds.
    int RenderSecondOf(qint64 nMSecs);

    // Where the rendered second begins; far from any reading at first.
    qint64 m_nCachedSecondStart = std::numeric_limits<qint64>::min() / 2;
    ClockReading m_cached;
};

#endif // RVQLOG_CLOCK_H

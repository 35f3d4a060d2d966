#include "format/clock.h"

#include <time.h>

std::atomic<qint64> gFakeClockMSecs{-1};

int LocalClock::RenderSecondOf(qint64 nMSecs)
{
    qint64 second = nMSecs / 1000;
    int msec = int(nMSecs % 1000);
    if (msec < 0) {
        msec += 1000;
        --second;
    }
    // Once per second: pick up a changed time zone, as QDateTime does.
    tzset();
    const time_t t = time_t(second);
    std::tm local;
    localtime_r(&t, &local);
    m_cached = ClockReadingAt(nMSecs, local, 0);
    m_nCachedSecondStart = second * 1000;
    return msec;
}

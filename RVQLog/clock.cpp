/*
 * Renders a moment as the date, time and stamp texts of a record. LocalClock::ReadAt calls
 * RenderSecondOf only when a reading leaves the cached second, and fills in the milliseconds
 * itself.
 */
#include "clock.h"

#include <time.h>

namespace {

// Fills from the right with leading zeros, and writes no terminator: 7 at width 3 gives 007.
void PutDigits(char* out, int value, int width)
{
    for (int i = width - 1; i >= 0; --i) {
        out[i] = char('0' + value % 10);
        value /= 10;
    }
}

} // namespace

ClockReading ClockReadingAt(qint64 msecsSinceEpoch, const std::tm& local, int msec)
{
    ClockReading r;
    r.msecsSinceEpoch = msecsSinceEpoch;
    const int year = local.tm_year + 1900;
    // 5 March 2024 gives 20240305, so later days compare greater.
    r.day = year * 10000 + (local.tm_mon + 1) * 100 + local.tm_mday;
    char* s = r.stamp;
    PutDigits(s, year, 4);
    s[4] = '-';
    PutDigits(s + 5, local.tm_mon + 1, 2);
    s[7] = '-';
    PutDigits(s + 8, local.tm_mday, 2);
    s[10] = ' ';
    PutDigits(s + 11, local.tm_hour, 2);
    s[13] = ':';
    PutDigits(s + 14, local.tm_min, 2);
    s[16] = ':';
    PutDigits(s + 17, local.tm_sec, 2);
    s[19] = ':';
    PutDigits(s + 20, msec, 3);
    s[23] = '\0';

    for (int i = 0; i < 10; ++i)
        r.date[i] = s[i];
    r.date[10] = '\0';
    r.time[0] = s[11];
    r.time[1] = s[12];
    r.time[2] = s[14];
    r.time[3] = s[15];
    r.time[4] = s[17];
    r.time[5] = s[18];
    r.time[6] = '\0';
    return r;
}

int LocalClock::RenderSecondOf(qint64 nMSecs)
{
    qint64 second = nMSecs / 1000;
    int msec = int(nMSecs % 1000);
    // Division truncates towards zero: -1 ms gives second 0 and msec -1, corrected here to second
    // -1 and 999.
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

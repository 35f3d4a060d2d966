// ScopedFakeClock: the library's clock set in-process for a scope, for the
// tests that link the library's objects. Every reading the library takes
// (records, the refresh, the new-day pass, retention, the caps, the
// direct file log) gives the set moment until it is moved or the scope
// ends.
#ifndef RVQLOG_TESTS_SCOPEDFAKECLOCK_H
#define RVQLOG_TESTS_SCOPEDFAKECLOCK_H

#include "format/clock.h"
#include "testfiles.h"

#include <QString>

class ScopedFakeClock {
public:
    // At a local wall-clock time "yyyy-MM-dd hh:mm:ss.zzz".
    explicit ScopedFakeClock(const QString& wallClock) { Set(wallClock); }
    ~ScopedFakeClock() { gFakeClockMSecs.store(-1); }
    Q_DISABLE_COPY(ScopedFakeClock)

    // May be moved while other threads read it.
    void Set(const QString& wallClock) { SetMSecs(LocalMSecs(wallClock)); }
    void SetMSecs(qint64 msecsSinceEpoch) { gFakeClockMSecs.store(msecsSinceEpoch); }
    void Advance(qint64 msecs) { gFakeClockMSecs.fetch_add(msecs); }
};

#endif // RVQLOG_TESTS_SCOPEDFAKECLOCK_H

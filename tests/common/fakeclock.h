// The clock of child processes: libfaketime preloaded and frozen at the
// time a clock file holds, which the test (or the host itself) rewrites.
#ifndef RVQLOG_TESTS_FAKECLOCK_H
#define RVQLOG_TESTS_FAKECLOCK_H

#include <QProcessEnvironment>
#include <QString>

// What libfaketime is given for a wall-clock time "yyyy-MM-dd hh:mm:ss.zzz".
// It keeps the time as seconds since the epoch in a double, so a setting
// of exactly .zzz can come back a hair below it and read as the millisecond
// before; half a millisecond more keeps every setting on its own one.
QString FakeTimeOf(const QString& wallClock);

// Freezes the clock of the processes started with FakeClockEnvironment
// (clockFile) at wallClock. False when the file cannot be written.
bool SetFakeClock(const QString& clockFile, const QString& wallClock);

// The caller's environment with libfaketime preloaded and reading clockFile
// afresh at every call; monotonic clocks stay real (timeouts keep working),
// and Qt's own message pattern is dropped so diagnostics read the same.
QProcessEnvironment FakeClockEnvironment(const QString& clockFile);

// libfaketime gives each process it is loaded into a shared-memory segment
// and a semaphore in /dev/shm, which it removes only at a normal exit; a
// host that was killed or crashed leaves them. Removes those of processes
// that are gone: call it once the hosts a test started have ended.
void RemoveFakeClockLeftovers();

#endif // RVQLOG_TESTS_FAKECLOCK_H

/*
 * Keeps child processes on a frozen time through a text file: the environment built here names
 * that file, and rewriting it moves the clock of a process already running. The caller's own clock
 * is untouched. Clearing /dev/shm needs neither the file nor the environment, only the pid that
 * ends each entry's name.
 */
#include "fakeclock.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <signal.h>

QString FakeTimeOf(const QString& wallClock)
{
    // "09:05:03.007" becomes "09:05:03.0075".
    return wallClock + QLatin1Char('5');
}

bool SetFakeClock(const QString& clockFile, const QString& wallClock)
{
    QFile f(clockFile);
    const QByteArray line = FakeTimeOf(wallClock).toUtf8() + '\n';
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(line) == line.size();
}

QProcessEnvironment FakeClockEnvironment(const QString& clockFile)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(RVQLOG_FAKETIME_LIB));
    env.insert(QStringLiteral("FAKETIME_TIMESTAMP_FILE"), clockFile);
    env.insert(QStringLiteral("FAKETIME_NO_CACHE"), QStringLiteral("1"));
    env.insert(QStringLiteral("FAKETIME_DONT_FAKE_MONOTONIC"), QStringLiteral("1"));
    env.remove(QStringLiteral("QT_MESSAGE_PATTERN"));
    return env;
}

void RemoveFakeClockLeftovers()
{
    QDir shm(QStringLiteral("/dev/shm"));
    const QStringList names = shm.entryList({QStringLiteral("faketime_shm_*"), QStringLiteral("sem.faketime_sem_*")},
                                            QDir::Files | QDir::System);
    for (const QString& name : names) {
        bool isPid = false;
        const qint64 pid = name.mid(name.lastIndexOf(QLatin1Char('_')) + 1).toLongLong(&isPid);
        // Signal 0 only probes. EPERM would mean the process exists under another user, so only
        // ESRCH lets the entry go.
        if (isPid && pid > 0 && kill(pid_t(pid), 0) != 0 && errno == ESRCH)
            shm.remove(name);
    }
}

/*
 * Counts this process's threads by name through /proc and polls a condition against a deadline;
 * waiting for a name to vanish combines the two.
 */
#include "librarythreads.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStringList>
#include <QThread>

int ThreadsNamed(const QByteArray& name)
{
    const QString tasks = QStringLiteral("/proc/self/task/");
    int count = 0;
    for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        // The kernel ends the name with a newline, which trimmed() must drop before the
        // comparison.
        QFile comm(tasks + task + QStringLiteral("/comm"));
        // A thread that ended meanwhile has no file any more.
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == name)
            ++count;
    }
    return count;
}

bool WaitUntil(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer waited;
    waited.start();
    // The condition is asked before the deadline, so one that already holds succeeds even with a
    // timeout of 0.
    while (!done()) {
        if (waited.hasExpired(timeoutMs))
            return false;
        QThread::msleep(1);
    }
    return true;
}

bool WaitUntilNoThreadNamed(const QByteArray& name, int timeoutMs)
{
    return WaitUntil([&name] { return ThreadsNamed(name) == 0; }, timeoutMs);
}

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
        QFile comm(tasks + task + QStringLiteral("/comm"));
        // A thread that ended meanwhile has no file any more.
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == name)
            ++count;
    }
    return count;
}

bool WaitUntilNoThreadNamed(const QByteArray& name, int timeoutMs)
{
    QElapsedTimer waited;
    waited.start();
    while (ThreadsNamed(name) > 0) {
        if (waited.hasExpired(timeoutMs))
            return false;
        QThread::msleep(2);
    }
    return true;
}

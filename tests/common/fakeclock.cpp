#include "fakeclock.h"

#include <QFile>

QString FakeTimeOf(const QString& wallClock)
{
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

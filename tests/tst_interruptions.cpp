// A record interrupted in the middle of its write(2): a signal handler that
// forks or logs, a cancellation of the writing thread, deferred or
// asynchronous. The host never hangs, the interrupted record and every
// later one are whole in their files, and a record the library cannot
// take is reported as lost. Each case runs in a host of its own (the
// interrupthost), stopped at a chosen record by its write seam.
#include "hostrun.h"
#include "testfiles.h"

#include <QDirIterator>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Only turns a hang into a failure.
constexpr int kHostWaitMs = 30000;

const QByteArray kMarker = "INTERRUPTED HERE";

struct Run {
    bool finished = false;
    int exitCode = -1;
    QByteArray out;

    // Ran to its end, neither hung nor killed, and said it was done.
    bool Ended() const { return finished && exitCode == 0; }
};

Run RunHost(const QString& scenario, const QString& base)
{
    QProcess host;
    host.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    host.start(QStringLiteral(RVQLOG_INTERRUPTHOST), {scenario, base});
    Run run;
    run.finished = host.waitForFinished(kHostWaitMs);
    if (!run.finished) {
        host.kill();
        host.waitForFinished();
    }
    run.exitCode = host.exitStatus() == QProcess::NormalExit ? host.exitCode() : -1;
    run.out = host.readAllStandardOutput();
    return run;
}

// The one daily file of name below base's log root (the host's real clock
// picks its date directory).
QByteArray DailyFile(const QString& base, const QString& name)
{
    QDirIterator it(base + QStringLiteral("/Log"), {name + QStringLiteral(".log")}, QDir::Files,
                    QDirIterator::Subdirectories);
    return it.hasNext() ? ReadFile(it.next()) : QByteArray();
}

// The texts of a file's records, without stamp and prefix, banners left out.
QList<QByteArray> Texts(const QByteArray& file)
{
    QList<QByteArray> texts;
    for (const QByteArray& line : CrLfLines(file)) {
        const QByteArray body = line.mid(24, line.size() - 26);
        if (!body.startsWith(" ="))
            texts.append(body);
    }
    return texts;
}

QByteArray Plain(const QByteArray& text)
{
    return kUnmarked + text;
}

} // namespace

class TestInterruptions : public QObject {
    Q_OBJECT

private slots:
    void forkFromSignalHandlerInsideRecord_data();
    void forkFromSignalHandlerInsideRecord();
    void handlerLogsInsideItsThreadsRecord();
    void cancelledInsideWrite_data();
    void cancelledInsideWrite();
};

void TestInterruptions::forkFromSignalHandlerInsideRecord_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<QByteArray>("childResult");
    QTest::newRow("inside WriteLog") << QStringLiteral("fork-in-record") << QByteArray("child=11");
    // The direct file log's record is refused (0): its path's lock is the
    // interrupted call's.
    QTest::newRow("inside WriteFileLog") << QStringLiteral("fork-in-filelog")
                                         << QByteArray("child=10");
}

void TestInterruptions::forkFromSignalHandlerInsideRecord()
{
    // The handler forks while its thread holds the log's (or the path's)
    // lock. The fork handlers must not wait for that lock; the child logs
    // to another log at once, and a record of its own to the interrupted
    // log is counted lost, not waited for; the parent goes on.
    QFETCH(QString, scenario);
    QFETCH(QByteArray, childResult);
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const Run run = RunHost(scenario, tmp.path());
    QVERIFY2(run.Ended(), run.finished ? run.out.constData() : "the host hung");
    QVERIFY2(run.out.contains(childResult), run.out.constData());
    QVERIFY2(run.out.contains("rc=1"), run.out.constData());

    const QList<QByteArray> other = Texts(DailyFile(tmp.path(), QStringLiteral("Other")));
    QCOMPARE(other, (QList<QByteArray>{Plain("before"), Plain("the child's record"),
                                       Plain("after the handler")}));
    const QByteArray main = DailyFile(tmp.path(), QStringLiteral("Main"));
    QVERIFY(main.endsWith(Plain("after the handler") + "\r\n"));
    QVERIFY(!main.contains("the child's"));
    if (scenario == QLatin1String("fork-in-record"))
        QVERIFY(main.contains(Plain(kMarker) + "\r\n"));
    else
        QCOMPARE(ReadFile(tmp.path() + QStringLiteral("/direct.log")).mid(23),
                 QByteArray(" " + Plain(kMarker) + "\r\n"));
}

void TestInterruptions::handlerLogsInsideItsThreadsRecord()
{
    // The handler's record cannot be written without breaking the line
    // its thread is writing, and nobody else would write it: it is counted
    // lost, and the next record says so.
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const Run run = RunHost(QStringLiteral("log-in-record"), tmp.path());
    QVERIFY2(run.Ended(), run.finished ? run.out.constData() : "the host hung");
    const QList<QByteArray> main = Texts(DailyFile(tmp.path(), QStringLiteral("Main")));
    QCOMPARE(main.size(), 4);
    QCOMPARE(main.mid(0, 2), (QList<QByteArray>{Plain("before"), Plain(kMarker)}));
    QVERIFY2(main[2].startsWith(kErrorMark + "记录丢失：1 条，自 "), main[2].constData());
    QCOMPARE(main[3], Plain("after the handler"));
}

void TestInterruptions::cancelledInsideWrite_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::newRow("deferred, while inside write") << QStringLiteral("cancel-deferred");
    QTest::newRow("asynchronous, while inside write") << QStringLiteral("cancel-async");
    // The line tried again after an interrupted write(2) meets the pending
    // cancel at a cancellation point, inside the call.
    QTest::newRow("deferred, write interrupted and tried again")
        << QStringLiteral("cancel-deferred-retry");
    QTest::newRow("asynchronous, write interrupted and tried again")
        << QStringLiteral("cancel-async-retry");
}

void TestInterruptions::cancelledInsideWrite()
{
    // The cancel is held off until the record is written and the call has
    // let go of its locks; the thread then ends, and the others go on.
    QFETCH(QString, scenario);
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const Run run = RunHost(scenario, tmp.path());
    QVERIFY2(run.Ended(), run.finished ? run.out.constData() : "the host hung");
    QVERIFY2(run.out.contains("ended=1"), run.out.constData());
    const QList<QByteArray> main = Texts(DailyFile(tmp.path(), QStringLiteral("Main")));
    QCOMPARE(main, (QList<QByteArray>{Plain("before"), Plain(kMarker),
                                      Plain("the main thread after the cancel"),
                                      Plain("another thread after the cancel")}));
    QCOMPARE(ReadFile(tmp.path() + QStringLiteral("/direct.log")).mid(23),
             QByteArray(" " + Plain("another thread after the cancel") + "\r\n"));
}

QTEST_GUILESS_MAIN(TestInterruptions)
#include "tst_interruptions.moc"

// The end of the library's life: a host that returns from main while its
// threads are still registering, writing and using the direct file log
// ends normally, every time; and a host that opens and closes the library
// thousands of times keeps no file of it open.
#include "hostrun.h"

#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <memory>
#include <vector>

namespace {

constexpr int kExitRuns = 200;
constexpr int kUnloadCycles = 2000;
// Bounds that only turn a hang into a failure.
constexpr int kRunWaitMs = 60000;
constexpr int kUnloadWaitMs = 600000;

// What is wrong with one finished exithost run, or the empty text.
QString ExitFault(QProcess& host, const QString& base)
{
    if (!host.waitForFinished(kRunWaitMs)) {
        host.kill();
        host.waitForFinished();
        return QStringLiteral("hung at exit");
    }
    const QString err = QString::fromLocal8Bit(ReadFile(base + QStringLiteral("/stderr.txt")));
    if (host.exitStatus() != QProcess::NormalExit)
        return QStringLiteral("killed by a signal: ") + err.right(2000);
    if (host.exitCode() != 0)
        return QStringLiteral("exit code %1: ").arg(host.exitCode()) + err.right(2000);
    // Qt warns when a mutex is destroyed while a thread still holds it.
    if (err.contains(QLatin1String("QMutex")))
        return err.right(2000);
    // The threads wrote before the exit (a daily file and the direct file
    // log at least), and every file ends in a whole line.
    QDirIterator it(base, { QStringLiteral("*.log") }, QDir::Files, QDirIterator::Subdirectories);
    int files = 0;
    while (it.hasNext()) {
        const QString file = it.next();
        ++files;
        if (!ReadFile(file).endsWith("\r\n"))
            return file + QStringLiteral(": empty or ending in part of a line");
    }
    if (files < 2)
        return QStringLiteral("no records written");
    return QString();
}

} // namespace

class TestExit : public QObject {
    Q_OBJECT

private slots:
    void callsRacingExitEndNormally();
    void unloadClosesEveryFile();
};

void TestExit::callsRacingExitEndNormally()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const int batch = qBound(2, QThread::idealThreadCount(), 16);
    QStringList faults;
    for (int first = 0; first < kExitRuns; first += batch) {
        std::vector<std::unique_ptr<QProcess>> hosts;
        QStringList bases;
        for (int run = first; run < qMin(first + batch, kExitRuns); ++run) {
            const QString base = tmp.path() + QStringLiteral("/run%1").arg(run);
            QVERIFY(QDir().mkpath(base));
            hosts.emplace_back(new QProcess);
            // A file, not a pipe: a host must not wait for the test to
            // read its diagnostics while it exits.
            hosts.back()->setStandardOutputFile(QProcess::nullDevice());
            hosts.back()->setStandardErrorFile(base + QStringLiteral("/stderr.txt"));
            hosts.back()->start(QStringLiteral(RVQLOG_EXITHOST), { base });
            bases << base;
        }
        for (size_t i = 0; i < hosts.size(); ++i) {
            const QString fault = ExitFault(*hosts[i], bases[int(i)]);
            if (!fault.isEmpty())
                faults << bases[int(i)] + QStringLiteral(": ") + fault;
            // Checked: its tree goes, so that the runs share one bounded space.
            QDir(bases[int(i)]).removeRecursively();
        }
    }
    QVERIFY2(faults.isEmpty(),
        qPrintable(QStringLiteral("%1 of %2 runs:\n").arg(faults.size()).arg(kExitRuns)
            + faults.mid(0, 5).join(QLatin1Char('\n'))));
    qInfo("FIGURE: exit: %d hosts returned from main with 8 threads still calling, all ended "
          "normally",
        kExitRuns);
}

void TestExit::unloadClosesEveryFile()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString base = tmp.path() + QStringLiteral("/base");
    QVERIFY(QDir().mkpath(base));
    // Every channel in use: debug records in a file of their own.
    QFile ini(base + QStringLiteral("/Debug.ini"));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write("[system]\nDebug=1\nMergeDebugLog=0\n");
    ini.close();

    QProcess host;
    host.start(QStringLiteral(RVQLOG_UNLOADHOST),
        { QStringLiteral(RVQLOG_LIBRARY_FILE), base, QString::number(kUnloadCycles) });
    QVERIFY(host.waitForFinished(kUnloadWaitMs));
    QCOMPARE(host.exitStatus(), QProcess::NormalExit);
    const QString out = QString::fromUtf8(host.readAllStandardOutput()).trimmed();
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral(
        "^cycles=(\\d+) descriptors_before=(\\d+) descriptors_after=(\\d+) still_loaded=(\\d)$"))
                                          .match(out);
    QVERIFY2(m.hasMatch(), qPrintable(out + QString::fromLocal8Bit(host.readAllStandardError())));
    QCOMPARE(m.captured(1).toInt(), kUnloadCycles);
    QCOMPARE(m.captured(3).toInt(), m.captured(2).toInt());
    QCOMPARE(m.captured(4), QStringLiteral("0"));
    // Each load wrote afresh: one direct record per cycle.
    QCOMPARE(CrLfLines(ReadFile(base + QStringLiteral("/direct.log"))).size(), kUnloadCycles);
    qInfo("FIGURE: unload: %d load/unload cycles writing every channel, no descriptor left open",
        kUnloadCycles);
}

QTEST_GUILESS_MAIN(TestExit)
#include "tst_exit.moc"

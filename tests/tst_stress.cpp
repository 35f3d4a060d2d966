// Under load no record is lost, torn or reordered: 16 threads write to four
// logs (two local, two server mode, every record type, debug records in
// files of their own) while others use the direct file log, read the
// settings and register names; then every line of every file is checked.
// The same with two processes on one log root; with one process that forks
// a hundred children while it writes, each of which writes right after the
// fork; and with 32 names that the writers register as they go while other
// threads register a thousand more and Debug.ini is rewritten, under a
// clock that runs fast enough for the library to re-read it many times.
//
// RVQLOG_STRESS_SCALE=N divides the number of records by N (for slow
// builds such as ThreadSanitizer's).
#include "fakeclock.h"
#include "loadcheck.h"
#include "stressload.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {

struct HostSummary {
    bool finished = false;
    int exitCode = -1;
    long written = -1;
    long filelog = -1;
    long filelogFailed = -1;
    long queries = -1;
    long queryMismatches = -1;
    long addressChanges = -1;
    long forks = -1;
    long forkHung = -1;
    long forkFailed = -1;
    QStringList diagnostics;
    QString stderrText;
};

int Scale()
{
    return qMax(1, qEnvironmentVariableIntValue("RVQLOG_STRESS_SCALE"));
}

// A base directory with the Debug.ini of the load and the direct file
// log's directory.
bool PrepareBase(const QString& base)
{
    if (!QDir().mkpath(base + QStringLiteral("/direct")))
        return false;
    QFile ini(base + QStringLiteral("/Debug.ini"));
    return ini.open(QIODevice::WriteOnly) && ini.write(stress::kDebugIni) > 0;
}

long Field(const QString& line, const QString& name)
{
    const QRegularExpression re(QStringLiteral("\\b%1=(\\d+)").arg(name));
    const QRegularExpressionMatch m = re.match(line);
    return m.hasMatch() ? m.captured(1).toLong() : -1;
}

// A clock that starts at a fixed moment and runs 2400 times as fast as the
// real one, so that the library's 120-second duties come due every 50 ms.
// Monotonic clocks stay real: the host's waits and Qt's locks use them.
void UseFastClock(QProcessEnvironment& env)
{
    env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(RVQLOG_FAKETIME_LIB));
    env.insert(QStringLiteral("FAKETIME"), QStringLiteral("@2024-03-05 09:05:03 x2400"));
    env.insert(QStringLiteral("FAKETIME_DONT_FAKE_MONOTONIC"), QStringLiteral("1"));
}

// ThreadSanitizer, not the library, would fail a host that forks while its
// threads write: its deadlock detector tracks at most 64 locks held at
// once, while the fork handler holds every lock of the library. It also
// waits a second at each exit by default, a hundred seconds over the
// children.
void AllowForkUnderThreadSanitizer(QProcessEnvironment& env)
{
    const QString tsan = QStringLiteral("TSAN_OPTIONS");
    if (env.contains(tsan))
        env.insert(tsan, env.value(tsan) + QStringLiteral(":detect_deadlocks=0:atexit_sleep_ms=0"));
}

// Starts one host per process on the same base directory at once and
// waits for all of them.
QList<HostSummary> RunHosts(const QString& base, const stress::Workload& load)
{
    QList<QProcess*> running;
    for (int p = 0; p < load.processes; ++p) {
        auto* process = new QProcess;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (load.Churn())
            UseFastClock(env);
        if (load.forks > 0)
            AllowForkUnderThreadSanitizer(env);
        process->setProcessEnvironment(env);
        process->start(QStringLiteral(RVQLOG_STRESSHOST),
            { base, QString::number(p), QString::number(load.records),
                QString::number(load.fileRecords), QString::number(load.logs),
                QString::number(load.forks) });
        running << process;
    }
    QList<HostSummary> summaries;
    for (QProcess* process : running) {
        HostSummary s;
        s.finished = process->waitForFinished(-1) && process->exitStatus() == QProcess::NormalExit;
        s.exitCode = process->exitCode();
        s.stderrText = QString::fromLocal8Bit(process->readAllStandardError());
        const QStringList lines
            = QString::fromUtf8(process->readAllStandardOutput()).split(QLatin1Char('\n'));
        for (const QString& line : lines) {
            if (line.startsWith(QLatin1String("diag:")))
                s.diagnostics << line.mid(5);
            if (!line.startsWith(QLatin1String("done ")))
                continue;
            s.written = Field(line, QStringLiteral("written"));
            s.filelog = Field(line, QStringLiteral("filelog"));
            s.filelogFailed = Field(line, QStringLiteral("filelog_failed"));
            s.queries = Field(line, QStringLiteral("queries"));
            s.queryMismatches = Field(line, QStringLiteral("query_mismatches"));
            s.addressChanges = Field(line, QStringLiteral("address_changes"));
            s.forks = Field(line, QStringLiteral("forks"));
            s.forkHung = Field(line, QStringLiteral("fork_hung"));
            s.forkFailed = Field(line, QStringLiteral("fork_failed"));
        }
        summaries << s;
        delete process;
    }
    RemoveFakeClockLeftovers();
    return summaries;
}

int CountLabel(const QList<HostSummary>& hosts, const char* label)
{
    int n = 0;
    for (const HostSummary& h : hosts)
        n += int(
            h.diagnostics.filter(QRegularExpression(QLatin1Char('^') + QString::fromUtf8(label)))
                .size());
    return n;
}

} // namespace

class TestStress : public QObject {
    Q_OBJECT

private slots:
    void everyRecordKeptUnderLoad_data();
    void everyRecordKeptUnderLoad();
};

void TestStress::everyRecordKeptUnderLoad_data()
{
    QTest::addColumn<int>("processes");
    QTest::addColumn<int>("logs");
    QTest::addColumn<int>("forks");
    QTest::newRow("one process") << 1 << stress::kFewLogs << 0;
    QTest::newRow("two processes on one log root") << 2 << stress::kFewLogs << 0;
    QTest::newRow("one process forking 100 children while it writes")
        << 1 << stress::kFewLogs << 100;
    QTest::newRow("32 names registered while written, Debug.ini rewritten and re-read")
        << 1 << stress::kManyLogs << 0;
}

void TestStress::everyRecordKeptUnderLoad()
{
    stress::Workload load;
    QFETCH(int, processes);
    QFETCH(int, logs);
    QFETCH(int, forks);
    load.processes = processes;
    load.logs = logs;
    load.forks = forks;
#ifdef __SANITIZE_ADDRESS__
    // This AddressSanitizer's allocator is not fork-safe: a child's first
    // allocation waits for ever when another thread of the parent was
    // allocating at the fork, whatever the library does.
    if (forks > 0)
        QSKIP("a forked child of a threaded host hangs in AddressSanitizer's allocator");
#endif
    load.records = stress::kRecordsPerThread / Scale();
    load.fileRecords = stress::kFileRecordsPerThread / Scale();
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString base = tmp.path() + QStringLiteral("/base");
    QVERIFY(PrepareBase(base));

    const QList<HostSummary> hosts = RunHosts(base, load);
    long written = 0;
    for (const HostSummary& h : hosts) {
        QVERIFY2(h.finished && h.exitCode == 0, qPrintable(h.stderrText));
        // Every child ran, none hung in a lock taken by a thread that the
        // fork left behind, and each ended by exit(0).
        QCOMPARE(h.forkHung, 0L);
        QCOMPARE(h.forkFailed, 0L);
        QCOMPARE(h.forks, long(forks));
        QCOMPARE(h.written, long(stress::kWriterThreads) * load.records);
        QCOMPARE(h.filelog, long(stress::kFileLogThreads) * load.fileRecords);
        QCOMPARE(h.filelogFailed, 0L);
        // GetDebug and GetLocalIPFromIni gave the configured answers while
        // the writers held the registry lock.
        QCOMPARE(h.queryMismatches, 0L);
        // Under the fast clock the library re-read the rewritten Debug.ini
        // while the writers went on.
        if (load.Churn())
            QVERIFY2(h.addressChanges >= 2, qPrintable(QString::number(h.addressChanges)));
        QVERIFY(h.diagnostics.filter(QStringLiteral("文件打开失败：")).isEmpty());
        written += h.written + h.filelog + 2 * h.forks;
    }

    const LoadTally tally = CheckLoad(base, load);
    QVERIFY2(tally.faults.isEmpty(),
        qPrintable(QStringLiteral("%1 faults, the first:\n").arg(tally.faultCount)
            + tally.faults.join(QLatin1Char('\n'))));
    QCOMPARE(tally.records, written);
    QCOMPARE(tally.verified, tally.records);
    QCOMPARE(tally.perLogAndType, tally.expectedPerLogAndType);

    const int refusedArchives = CountLabel(hosts, "文件归档失败：");
    if (processes == 1) {
        // One process writes each file under one lock: the stamps follow
        // the lines (a forked child stamps under its own copy of the lock),
        // and a banner opens each local channel's first file only.
        if (forks == 0)
            QCOMPARE(tally.stampInversions, 0L);
        QMap<QString, int> banners;
        for (int i = 0; i < load.logs; ++i) {
            const stress::LogSpec log = stress::LogAt(i);
            if (log.nServerLog == 0) {
                banners[QString::fromStdString(log.name) + QLatin1String(" main")] = 1;
                banners[QString::fromStdString(log.name) + QLatin1String(" debug")] = 1;
            }
        }
        QCOMPARE(tally.banners, banners);
        qInfo("FIGURE: load, %s: %ld records written, %ld verified, %ld lost "
              "(%ld lines in %ld files, %ld archive copies, %d archive steps put off to the next "
              "second)",
            QTest::currentDataTag(), written, tally.verified, tally.records - tally.verified,
            tally.lines, tally.files, tally.archives, refusedArchives);
        if (load.Churn())
            qInfo("FIGURE: load, %s: Debug.ini re-read %ld times", QTest::currentDataTag(),
                hosts.first().addressChanges);
    } else {
        int bannerLines = 0;
        for (int n : tally.banners)
            bannerLines += n;
        qInfo("FIGURE: load, two processes on one log root: %ld records written, %ld verified, "
              "%ld lost, every line whole",
            written, tally.verified, tally.records - tally.verified);
        qInfo(
            "FIGURE: load, two processes on one log root, not kept: %ld lines stamped earlier "
            "than the line above, %ld files over 10 MiB, %d banner lines, %d archive steps put off",
            tally.stampInversions, tally.filesOverLimit, bannerLines, refusedArchives);
    }
}

QTEST_GUILESS_MAIN(TestStress)
#include "tst_stress.moc"

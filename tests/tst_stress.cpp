// Under load no record is lost, torn or reordered: 16 threads write to four
// logs (two local, two server mode, every record type, debug records in
// files of their own) while others use the direct file log, read the
// settings and register names; then every line of every file is checked.
//
// RVQLOG_STRESS_SCALE=N divides the number of records by N (for slow
// builds such as ThreadSanitizer's).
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

// Starts one host per process on the same base directory at once and
// waits for all of them.
QList<HostSummary> RunHosts(const QString& base, int processes, int records, int fileRecords)
{
    QList<QProcess*> running;
    for (int p = 0; p < processes; ++p) {
        auto* process = new QProcess;
        process->start(QStringLiteral(RVQLOG_STRESSHOST),
            { base, QString::number(p), QString::number(records), QString::number(fileRecords) });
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
        }
        summaries << s;
        delete process;
    }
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
    QTest::newRow("one process") << 1;
    QTest::newRow("two processes on one log root") << 2;
}

void TestStress::everyRecordKeptUnderLoad()
{
    QFETCH(int, processes);
    const int records = stress::kRecordsPerThread / Scale();
    const int fileRecords = stress::kFileRecordsPerThread / Scale();
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString base = tmp.path() + QStringLiteral("/base");
    QVERIFY(PrepareBase(base));

    const QList<HostSummary> hosts = RunHosts(base, processes, records, fileRecords);
    long written = 0;
    for (const HostSummary& h : hosts) {
        QVERIFY2(h.finished && h.exitCode == 0, qPrintable(h.stderrText));
        QCOMPARE(h.written, long(stress::kWriterThreads) * records);
        QCOMPARE(h.filelog, long(stress::kFileLogThreads) * fileRecords);
        QCOMPARE(h.filelogFailed, 0L);
        // GetDebug and GetLocalIPFromIni gave the configured answers while
        // the writers held the registry lock.
        QCOMPARE(h.queryMismatches, 0L);
        QVERIFY(h.diagnostics.filter(QStringLiteral("文件打开失败：")).isEmpty());
        written += h.written + h.filelog;
    }

    const LoadTally tally = CheckLoad(base, processes, records, fileRecords);
    QVERIFY2(tally.faults.isEmpty(),
        qPrintable(QStringLiteral("%1 faults, the first:\n").arg(tally.faultCount)
            + tally.faults.join(QLatin1Char('\n'))));
    QCOMPARE(tally.records, written);
    QCOMPARE(tally.verified, tally.records);
    QCOMPARE(tally.perLogAndType, tally.expectedPerLogAndType);

    const int refusedArchives = CountLabel(hosts, "文件归档失败：");
    if (processes == 1) {
        // One process writes each file under one lock: the stamps follow
        // the lines, and a banner opens each local channel's first file only.
        QCOMPARE(tally.stampInversions, 0L);
        QMap<QString, int> banners;
        for (const stress::LogSpec& log : stress::kLogs) {
            if (log.nServerLog == 0) {
                banners[QLatin1String(log.name) + QLatin1String(" main")] = 1;
                banners[QLatin1String(log.name) + QLatin1String(" debug")] = 1;
            }
        }
        QCOMPARE(tally.banners, banners);
        qInfo("FIGURE: load, one process: %ld records written, %ld verified, %ld lost "
              "(%ld lines in %ld files, %ld archive copies, %d archive steps put off to the next "
              "second)",
            written, tally.verified, tally.records - tally.verified, tally.lines, tally.files,
            tally.archives, refusedArchives);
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

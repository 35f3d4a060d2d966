// A host that dies right after a call returns keeps every record it wrote:
// each line is handed to the kernel inside the call, not left in a buffer
// that only a normal exit would flush.
#include "testfiles.h"

#include <QHash>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

class TestCrash : public QObject {
    Q_OBJECT

private slots:
    void everyChannelKeepsItsRecordWhenTheHostAborts_data();
    void everyChannelKeepsItsRecordWhenTheHostAborts();
    void everyReturnedCallOfAContendedLogIsOnDisk();
};

void TestCrash::everyChannelKeepsItsRecordWhenTheHostAborts_data()
{
    AddLoadRows();
}

void TestCrash::everyChannelKeepsItsRecordWhenTheHostAborts()
{
    QFETCH(int, load);
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    HostRun host(tmp.path());
    const bool before = Load(load) == Load::BeforeApp;
    const QString base = BaseDirFor(host, Load(load));
    QVERIFY(QDir().mkpath(base));
    // Debug records on, in their own file, so that every channel is in use.
    QVERIFY(PutDebugIni(base, "[system]\r\nDebug=1\r\nMergeDebugLog=0\r\n"));

    const QString direct = base + QStringLiteral("/direct.log");
    QStringList script;
    script << (before ? Cmd({"initpath", "Main", "0", base}) : Cmd({"init", "Main"}))
           << Cmd({"initex", "Srv", "1"}) << Cmd({"write", "Main", "0", "main record"})
           << Cmd({"write", "Main", "1", "debug record"})
           << Cmd({"write", "Main", "2", "error record"})
           << Cmd({"write", "Main", "4", "operator record"})
           << Cmd({"write", "Srv", "0", "server record"})
           << Cmd({"write", "Srv", "1", "server debug record"})
           << Cmd({"file", direct, "direct record"}) << Cmd({"abort"});
    const HostResult r = host.run(Load(load), script);
    // The host really died: no destructor ran, nothing was closed or flushed.
    QVERIFY(r.crashed);
    const QString ok = QStringLiteral("rc=1");
    QCOMPARE(r.results, QStringList({ok, ok, ok, ok, ok, ok, ok, ok, ok}));

    const QString log = base + QStringLiteral("/Log/");
    const QList<QPair<QString, QByteArray>> files = {
        {log + "2024-03-05/Main.log",
         StartBanner() + StartLine("  ", "main record") + StartLine(" ×错误：", "error record")
             + StartLine(" √操作：", "operator record")},
        {log + "2024-03-05/Main_Debug.log", StartBanner() + StartLine(" ~调试：", "debug record")},
        {log + "Main_Error.log", StartLine(" ×错误：", "error record")},
        {log + "Main_Operator.log", StartLine(" √操作：", "operator record")},
        {log + "2024-03-05/Srv_090503_frist.log", StartLine("  ", "server record")},
        {log + "2024-03-05/Srv_090503_Debug_frist.log",
         StartLine(" ~调试：", "server debug record")},
        {direct, StartLine("  ", "direct record")},
    };
    for (const auto& file : files) {
        const QByteArray content = ReadFile(file.first);
        if (content != file.second)
            qWarning("unexpected content in %s", qPrintable(file.first));
        QCOMPARE(content, file.second);
    }
}

// Many threads on one log, so that records are written for each other in
// shared system calls; the host aborts mid-run. Every call that had
// returned has its line in the file, and no line is torn but, maybe, a
// file's last: a process that dies has the kernel stop a write in progress
// at a page boundary, and that write's callers had not returned.
void TestCrash::everyReturnedCallOfAContendedLogIsOnDisk()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    HostRun host(tmp.path());
    const int threads = 16;

    const QString counts = tmp.path() + QStringLiteral("/counts");
    const HostResult r = host.run(Load::AfterApp,
                                  {Cmd({"init", "Main"}),
                                   Cmd({"abortwhilewriting", "Main", QString::number(threads), counts})});
    QVERIFY(r.crashed);

    const QByteArray countBytes = ReadFile(counts);
    QCOMPARE(countBytes.size(), int(sizeof(qint64)) * threads);
    const auto* returned = reinterpret_cast<const qint64*>(countBytes.constData());
    // Every file the log made: an archive step may have come, and the
    // clock of the writing threads is not held still in every one.
    QHash<QByteArray, QSet<qint64>> inFiles;
    const QString logRoot = host.appDir() + QStringLiteral("/Log/");
    for (const QString& file : TreeOf(logRoot, QDir::Files)) {
        QHash<QByteArray, qint64> last;
        QList<QByteArray> lines = CrLfLines(ReadFile(logRoot + file));
        if (!lines.isEmpty() && !lines.last().endsWith("\r\n"))
            lines.removeLast();
        for (const QByteArray& line : qAsConst(lines)) {
            QVERIFY(line.endsWith("\r\n"));
            if (line.contains("====="))
                continue; // the banner
            const QList<QByteArray> words = line.mid(26).trimmed().split(' ');
            QCOMPARE(words.size(), 2);
            const qint64 seq = words[1].mid(1).toLongLong();
            QVERIFY(seq > last.value(words[0], -1)); // each thread's order within a file
            last[words[0]] = seq;
            inFiles[words[0]].insert(seq);
        }
    }
    qint64 total = 0;
    for (int t = 0; t < threads; ++t) {
        const QByteArray thread = "t" + QByteArray::number(t);
        for (qint64 seq = 0; seq < returned[t]; ++seq)
            QVERIFY2(inFiles.value(thread).contains(seq), thread.constData());
        total += returned[t];
    }
    QVERIFY(total > 0);
}

QTEST_GUILESS_MAIN(TestCrash)
#include "tst_crash.moc"

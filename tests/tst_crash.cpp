// A host that dies right after a call returns keeps every record it wrote:
// each line is handed to the kernel inside the call, not left in a buffer
// that only a normal exit would flush.
#include "testfiles.h"

#include <QTemporaryDir>
#include <QtTest>

class TestCrash : public QObject {
    Q_OBJECT

private slots:
    void everyChannelKeepsItsRecordWhenTheHostAborts_data();
    void everyChannelKeepsItsRecordWhenTheHostAborts();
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

QTEST_GUILESS_MAIN(TestCrash)
#include "tst_crash.moc"

// Local-mode main and debug channels, driven through a real host.
#include "hostrun.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

class TestLocalChannels : public QObject {
    Q_OBJECT

private slots:
    void firstRecordOpensDailyFileWithBanner_data();
    void firstRecordOpensDailyFileWithBanner();
};

void TestLocalChannels::firstRecordOpensDailyFileWithBanner_data()
{
    QTest::addColumn<int>("load");
    QTest::newRow("library loaded before the application object") << int(Load::BeforeApp);
    QTest::newRow("library loaded after the application object") << int(Load::AfterApp);
}

void TestLocalChannels::firstRecordOpensDailyFileWithBanner()
{
    QFETCH(int, load);
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    HostRun host(tmp.path());
    const bool before = Load(load) == Load::BeforeApp;
    const QString base = before ? host.root() + QStringLiteral("/base") : host.appDir();
    QStringList script;
    if (before)
        script << Cmd({"mkdir", base}) << Cmd({"initpath", "Main", "0", base});
    else
        script << Cmd({"init", "Main"});
    script << Cmd({"write", "Main", "0", "hello"});
    const HostResult r = host.run(Load(load), script);
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.results, QStringList({"rc=1", "rc=1"}));

    const QString file = base + QStringLiteral("/Log/2024-03-05/Main.log");
    const QByteArray expected = "2024-03-05 09:05:03:007  " + QByteArray(88, '=') + "\r\n"
                                "2024-03-05 09:05:03:007   hello\r\n";
    QCOMPARE(ReadFile(file), expected);
    struct stat st;
    QCOMPARE(::stat(QFile::encodeName(file).constData(), &st), 0);
    QCOMPARE(int(st.st_mode & 0777), 0666);
    QCOMPARE(::stat(QFile::encodeName(base + "/Log/2024-03-05").constData(), &st), 0);
    QCOMPARE(int(st.st_mode & 0777), 0777);
    QVERIFY(r.diagnostics.contains(QStringLiteral("日志路径：") + file));
}

QTEST_GUILESS_MAIN(TestLocalChannels)
#include "tst_localchannels.moc"

// Log directories are world-writable (mode 0777), so another local user can
// plant a symbolic link where a channel's next file will be. A channel never
// opens its file through such a link; the direct file log writes wherever
// its caller points it, links included.
#include "testfiles.h"

#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

namespace {

const QByteArray kVictim = "precious contents\n";

} // namespace

class TestSymlinks : public QObject {
    Q_OBJECT

private slots:
    void plantedLinkIsNotFollowed_data();
    void plantedLinkIsNotFollowed();
    void fifoAtChannelPathIsNotOpened();
    void directFileLogFollowsLinks_data();
    void directFileLogFollowsLinks();
};

void TestSymlinks::plantedLinkIsNotFollowed_data()
{
    QTest::addColumn<QString>("clock");
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QStringList>("script"); // @log: log root, @link: the planted link
    QTest::addColumn<QString>("link");       // relative to the log root
    QTest::addColumn<bool>("victimExists");
    QTest::addColumn<QString>("label"); // the diagnostic that names the link, if any      // of the failure diagnostic

    const QString noon = QStringLiteral("2024-03-05 09:05:03.007");
    const QString midnight = QStringLiteral("2024-03-05 23:59:59.000");
    const QString plant = Cmd({"symlink", "@victim", "@link"});
    const QString open = QStringLiteral("文件打开失败：");
    QTest::newRow("tomorrow's daily file")
        << midnight << QByteArray()
        << QStringList({Cmd({"init", "Main"}), Cmd({"write", "Main", "0", "today"}),
                        Cmd({"mkdir", "@log/2024-03-06"}), plant,
                        Clock("2024-03-06 00:00:01.000"),
                        Cmd({"write", "Main", "0", "tomorrow"})})
        << "2024-03-06/Main.log" << true << open;
    QTest::newRow("daily file re-created after its deletion")
        << noon << QByteArray()
        << QStringList({Cmd({"init", "Main"}), Cmd({"write", "Main", "0", "first"}),
                        Cmd({"rm", "@link"}), plant, Clock("2024-03-05 09:07:04.000"),
                        Cmd({"write", "Main", "0", "later"})})
        << "2024-03-05/Main.log" << true << open;
    QTest::newRow("debug file")
        << noon << QByteArray("[system]\nDebug=1\nMergeDebugLog=0\n")
        << QStringList({Cmd({"mkdir", "@log/2024-03-05"}), plant, Cmd({"init", "Main"}),
                        Cmd({"write", "Main", "1", "debug"})})
        << "2024-03-05/Main_Debug.log" << true << open;
    QTest::newRow("error file")
        << noon << QByteArray()
        << QStringList({plant, Cmd({"init", "Main"}), Cmd({"write", "Main", "2", "error"})})
        << "Main_Error.log" << true << open;
    QTest::newRow("operator file")
        << noon << QByteArray()
        << QStringList({plant, Cmd({"init", "Main"}), Cmd({"write", "Main", "4", "operation"})})
        << "Main_Operator.log" << true << open;
    QTest::newRow("server-mode first file")
        << noon << QByteArray()
        << QStringList({Cmd({"mkdir", "@log/2024-03-05"}), plant, Cmd({"initex", "Srv", "1"}),
                        Cmd({"write", "Srv", "0", "first"})})
        << "2024-03-05/Srv_090503_frist.log" << true << open;
    QTest::newRow("server-mode file of a new day")
        << midnight << QByteArray()
        << QStringList({Cmd({"initex", "Srv", "1"}), Cmd({"write", "Srv", "0", "today"}),
                        Cmd({"mkdir", "@log/2024-03-06"}), plant,
                        Clock("2024-03-06 00:00:01.000"),
                        Cmd({"write", "Srv", "0", "tomorrow"})})
        << "2024-03-06/Srv_000001.log" << true << open;
    QTest::newRow("dangling link that would create its target")
        << noon << QByteArray()
        << QStringList({plant, Cmd({"init", "Main"}), Cmd({"write", "Main", "2", "error"})})
        << "Main_Error.log" << false << open;
    // The archive step renames the full file; a link at the archive's name
    // is a name already taken: it stays as it is, and the archive takes the
    // next name (the run checks the link; the counter is tested elsewhere).
    QTest::newRow("archive name")
        << noon << QByteArray()
        << QStringList({Cmd({"mkdir", "@log/2024-03-05"}),
                        Cmd({"resize", "@log/2024-03-05/Main.log", QString::number(kFileLimit)}), plant,
                        Cmd({"init", "Main"}), Cmd({"write", "Main", "0", "opens the full file"}),
                        Cmd({"write", "Main", "0", "finds it full"})})
        << "2024-03-05/Main_090503.log" << true << QString();
}

void TestSymlinks::plantedLinkIsNotFollowed()
{
    QFETCH(QString, clock);
    QFETCH(QByteArray, ini);
    QFETCH(QStringList, script);
    QFETCH(QString, link);
    QFETCH(bool, victimExists);
    QFETCH(QString, label);
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    HostRun host(tmp.path());
    host.setClock(clock);
    if (!ini.isEmpty())
        QVERIFY(PutDebugIni(host.appDir(), ini));
    const QString log = host.appDir() + QStringLiteral("/Log");
    const QString linkPath = log + QLatin1Char('/') + link;
    const QString victim = host.root() + QStringLiteral("/victim.txt");
    if (victimExists)
        QVERIFY(PutFile(victim, kVictim));
    script.replaceInStrings(QStringLiteral("@victim"), victim);
    script.replaceInStrings(QStringLiteral("@link"), linkPath);
    script.replaceInStrings(QStringLiteral("@log"), log);

    const HostResult r = host.run(Load::AfterApp, script);
    QVERIFY(!r.crashed);
    QCOMPARE(r.exitCode, 0);
    if (!label.isEmpty())
        QVERIFY2(r.diagnostics.contains(label + linkPath), qPrintable(r.diagnostics.join('\n')));
    // The victim is untouched (or still absent), and the link is still a link.
    if (victimExists)
        QCOMPARE(ReadFile(victim), kVictim);
    else
        QVERIFY(!QFileInfo::exists(victim));
    QVERIFY(QFileInfo(linkPath).isSymLink());
    QCOMPARE(QFileInfo(linkPath).symLinkTarget(), victim);
}

void TestSymlinks::fifoAtChannelPathIsNotOpened()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    HostRun host(tmp.path());
    const QString fifo = host.appDir() + QStringLiteral("/Log/2024-03-05/Main.log");
    QVERIFY(QDir().mkpath(QFileInfo(fifo).path()));
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0666), 0);
    // Only a regular file is a channel's file: no record goes into a pipe
    // that another user reads.
    const HostResult r = host.run(Load::AfterApp, {Cmd({"init", "Main"}),
                                                   Cmd({"write", "Main", "0", "x"}),
                                                   Cmd({"echo", "end of script"})},
                                  20000);
    QVERIFY(!r.crashed);
    QCOMPARE(r.lines.value(r.lines.size() - 1), QStringLiteral("end of script"));
    QVERIFY(r.diagnostics.contains(QStringLiteral("文件打开失败：") + fifo));
}

void TestSymlinks::directFileLogFollowsLinks_data()
{
    QTest::addColumn<bool>("targetExists");
    QTest::newRow("link to an existing file") << true;
    QTest::newRow("dangling link: the target is created") << false;
}

void TestSymlinks::directFileLogFollowsLinks()
{
    QFETCH(bool, targetExists);
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    HostRun host(tmp.path());
    const QString target = host.root() + QStringLiteral("/target.txt");
    const QString link = host.root() + QStringLiteral("/via-link.log");
    if (targetExists)
        QVERIFY(PutFile(target, kVictim));
    QVERIFY(QFile::link(target, link));
    const HostResult r = host.run(Load::AfterApp, {Cmd({"file", link, "x"})});
    QCOMPARE(r.results, QStringList({"rc=1"}));
    // The caller names the path, so the record goes where the link points.
    QCOMPARE(ReadFile(target), (targetExists ? kVictim : QByteArray()) + StartLine("  ", "x"));
    QVERIFY(QFileInfo(link).isSymLink());
}

QTEST_GUILESS_MAIN(TestSymlinks)
#include "tst_symlinks.moc"

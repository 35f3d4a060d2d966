// RVQLOG_TREE_MODE: modes of the operator's choice for the log tree, and
// the host's umask left alone. Read once per load, so each case is a host
// of its own.
#include "testfiles.h"

#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

// Runs a separate host for each row of a table and compares the modes of what it leaves on disk. A
// row gives the variable's value, the umask the host starts under and the load order; the test
// sets these up, has the host report its umask, register a channel and write through it and to a
// direct file, then checks umask, modes and diagnostics. The umask is process-wide, so the test
// changes it just around the run.
class TestTreeModes : public QObject {
    Q_OBJECT

private slots:
    void modesOfTheOperatorsChoice_data();
    void modesOfTheOperatorsChoice();
};

void TestTreeModes::modesOfTheOperatorsChoice_data()
{
    QTest::addColumn<int>("load");
    QTest::addColumn<QString>("value"); // null: the variable is not set
    QTest::addColumn<int>("hostUmask");
    QTest::addColumn<int>("umaskAfter");
    QTest::addColumn<int>("dirMode");
    QTest::addColumn<int>("fileMode");
    QTest::addColumn<bool>("refused");
    const int before = int(Load::BeforeApp);
    const int after = int(Load::AfterApp);
    // Modes are requested modes less the umask. Here the umask of 027 is cleared to 0, so 0777 and
    // 0666 arrive whole.
    QTest::newRow("unset: the shared tree, umask cleared")
        << after << QString() << 027 << 0 << 0777 << 0666 << false;
    QTest::newRow("empty: the shared tree, umask cleared")
        << after << "" << 027 << 0 << 0777 << 0666 << false;
    // With one mode given, files take it without the execute bits: 0750 & 0666 = 0640. The umask
    // of 022 removes nothing further.
    QTest::newRow("0750: files 0640, umask kept")
        << after << "0750" << 022 << 022 << 0750 << 0640 << false;
    QTest::newRow("0750 linked before the application object")
        << before << "0750" << 022 << 022 << 0750 << 0640 << false;
    QTest::newRow("0770,0660 for a group under umask 007")
        << after << "0770,0660" << 007 << 007 << 0770 << 0660 << false;
    // 0770 & ~022 = 0750 and 0660 & ~022 = 0640.
    QTest::newRow("the host's umask still applies")
        << after << "0770,0660" << 022 << 022 << 0750 << 0640 << false;
    QTest::newRow("a sticky tree") << after << "01777,0644" << 0 << 0 << 01777 << 0644 << false;
    // A refused value leaves the host's umask in place, unlike an unset one: 0777 & ~022 = 0755
    // and 0666 & ~022 = 0644. The refused rows below expect the same pair.
    QTest::newRow("execute bits for files are refused")
        << after << "0750,0750" << 022 << 022 << 0755 << 0644 << true;
    QTest::newRow("a set-user-ID directory is refused")
        << after << "04750" << 022 << 022 << 0755 << 0644 << true;
    QTest::newRow("not octal is refused") << after << "rwxr-x---" << 022 << 022 << 0755 << 0644 << true;
    QTest::newRow("three modes are refused") << after << "0750,0640,0600" << 022 << 022 << 0755 << 0644 << true;
    // Modes the tree's own owner could not use: no execute bit on the
    // directories, or files it may not write.
    QTest::newRow("0 is refused") << after << "0" << 022 << 022 << 0755 << 0644 << true;
    QTest::newRow("0640, directories without execute, is refused")
        << after << "0640" << 022 << 022 << 0755 << 0644 << true;
    QTest::newRow("directories the owner may not write are refused")
        << after << "0550,0440" << 022 << 022 << 0755 << 0644 << true;
    QTest::newRow("files the owner may not write are refused")
        << after << "0750,0440" << 022 << 022 << 0755 << 0644 << true;
    QTest::newRow("0700,0600 for the owner alone")
        << after << "0700,0600" << 022 << 022 << 0700 << 0600 << false;
}

void TestTreeModes::modesOfTheOperatorsChoice()
{
    QFETCH(int, load);
    QFETCH(QString, value);
    QFETCH(int, hostUmask);
    QFETCH(int, umaskAfter);
    QFETCH(int, dirMode);
    QFETCH(int, fileMode);
    QFETCH(bool, refused);
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    HostRun host(tmp.path());
    // A null string leaves the variable unset, while the empty row's "" is not null and so sets it
    // to an empty value.
    if (!value.isNull())
        host.setEnv(QStringLiteral("RVQLOG_TREE_MODE"), value);
    const QString base = BaseDirFor(host, Load(load));
    QVERIFY(QDir().mkpath(base));
    const QString direct = host.root() + QStringLiteral("/direct.log");

    // The host inherits this umask. It is restored before the first check, since a failing
    // QCOMPARE returns at once and would leave it changed for later rows.
    const mode_t saved = ::umask(mode_t(hostUmask));
    const HostResult r = host.run(Load(load), {
        Cmd({"umask"}),
        Cmd({"initpath", "Main", "0", base}),
        Cmd({"write", "Main", "2", "x"}),
        Cmd({"file", direct, "y"}),
    });
    ::umask(saved);
    QCOMPARE(r.exitCode, 0);
    // The umask command comes first, so this is the value before any registration or write.
    QCOMPARE(r.lines.filter(QStringLiteral("umask=")),
             QStringList({QString::asprintf("umask=%03o", unsigned(umaskAfter))}));
    QCOMPARE(ModeOf(base + "/Log"), dirMode);
    QCOMPARE(ModeOf(base + "/Log/2024-03-05"), dirMode);
    QCOMPARE(ModeOf(base + "/Log/2024-03-05/Main.log"), fileMode);
    QCOMPARE(ModeOf(base + "/Log/Main_Error.log"), fileMode);
    QCOMPARE(ModeOf(direct), fileMode);
    const QString label = QStringLiteral("目录树权限无效：");
    // A refusal is reported exactly once, quoting the whole value; accepted, empty and unset
    // values report nothing.
    QCOMPARE(WithLabel(r, label), refused ? QStringList({label + value}) : QStringList());
}

QTEST_GUILESS_MAIN(TestTreeModes)
#include "tst_treemodes.moc"

// Faults in the file system around a running log: the library keeps
// running, reports what it cannot do, and loses no record except those the
// fault itself makes impossible to write. What another process could do to
// the tree runs in-process, on a registry of the test's own under the
// scoped fake clock; a size limit or another user is a child host's own.
#include "inprocessregistry.h"
#include "scopedfakeclock.h"
#include "testfiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {


// Compares a whole file and names it when it differs.
bool HasContent(const QString& path, const QByteArray& expected)
{
    const QByteArray actual = ReadFile(path);
    if (actual == expected)
        return true;
    qWarning("%s: %d bytes, expected %d; expected tail %s, actual tail %s", qPrintable(path),
             int(actual.size()), int(expected.size()), expected.right(80).toHex().constData(),
             actual.right(80).toHex().constData());
    return false;
}

// The name of the n-th write while capped (from 1) in RunUnderSizeCap.
QString CappedStep(int n)
{
    return QStringLiteral("capped%1").arg(n);
}

// Registers, writes "first", caps the size of every file the host writes
// at nCap bytes, writes each of whileCapped, lifts the cap and writes
// "after"; write is the command without its text. The writes are the
// steps "first", CappedStep(1) ... and "after".
HostResult RunUnderSizeCap(HostRun& host, const QStringList& registration,
                           const QStringList& write, qint64 nCap, const QStringList& whileCapped)
{
    QStringList script = {Cmd(registration), NamedCmd("first", write + QStringList("first")),
                          Cmd({"fsizelimit", QString::number(nCap)})};
    for (int i = 0; i < whileCapped.size(); ++i)
        script << NamedCmd(CappedStep(i + 1), write + QStringList(whileCapped.at(i)));
    script << Cmd({"fsizelimit", "-1"}) << NamedCmd("after", write + QStringList("after"));
    return host.run(Load::AfterApp, script);
}

// A full file left by an earlier run: the first record only opens it and
// is appended; the next one finds it full.
bool MakeFullFile(const QString& path)
{
    return PutFile(path, QByteArray(), kFileLimit);
}

} // namespace

class TestFaults : public QObject {
    Q_OBJECT

private slots:
    void cleanupTestCase();

    void logRootRemovedWhileRunning();
    void deletedFileIsRecreated_data();
    void deletedFileIsRecreated();
    void dateDirectoryReplacedByPlainFile_data();
    void dateDirectoryReplacedByPlainFile();
    void diskFullDuringRecord_data();
    void diskFullDuringRecord();
    void lossLineCountsRecords_data();
    void lossLineCountsRecords();
    void diskFullDuringArchive_data();
    void diskFullDuringArchive();
    void archiveNameTaken_data();
    void archiveNameTaken();
    void directoryNotWritable_data();
    void directoryNotWritable();

private:
    // Each scenario counts once when it starts and once more when every
    // check of it has passed; a failed check returns before the second.
    void Tried() { ++m_nTried; }
    void Survived() { ++m_nSurvived; }

    int m_nTried = 0;
    int m_nSurvived = 0;
};

void TestFaults::cleanupTestCase()
{
    qInfo("FIGURE: faults survived: %d of %d", m_nSurvived, m_nTried);
}

void TestFaults::logRootRemovedWhileRunning()
{
    Tried();
    QTemporaryDir base;
    QVERIFY(base.isValid());
    const QString log = base.path() + QStringLiteral("/Log/");
    ScopedFakeClock clock(QStringLiteral("2024-03-05 09:05:03.007"));
    QStringList diagnostics;
    {
        InProcessRegistry r(base.path());
        r.app.Initial(QStringLiteral("Main"));
        r.Write("Main", ELT_Log_Error, "before");
        QVERIFY(QDir(log).removeRecursively());
        clock.Set(QStringLiteral("2024-03-05 09:07:04.000"));
        r.Write("Main", ELT_Log_Error, "while gone");
        r.Write("Main", ELT_Log_Error, "still gone");
        QVERIFY(QDir().mkpath(log));
        r.Write("Main", ELT_Log_Error, "after");
        diagnostics = r.diagnostics.Messages();
    }

    // Each record without a log root reports both channels; none is retried.
    const QString daily = log + QStringLiteral("2024-03-05/Main.log");
    const QString error = log + QStringLiteral("Main_Error.log");
    QCOMPARE(diagnostics.count(QStringLiteral("文件夹创建失败：") + log + "2024-03-05/"), 2);
    QCOMPARE(diagnostics.count(QStringLiteral("文件打开失败：") + daily), 2);
    QCOMPARE(diagnostics.count(QStringLiteral("文件打开失败：") + error), 2);

    // Once the log root is back, the next record starts both files afresh,
    // telling first of the two records they lost.
    const QByteArray t = "2024-03-05 09:07:04:000";
    const QByteArray lost = LossLine(t, 2, t);
    QVERIFY(HasContent(daily, Banner(t) + lost + Line(t, kErrorMark, "after")));
    QVERIFY(HasContent(error, lost + Line(t, kErrorMark, "after")));
    Survived();
}

void TestFaults::deletedFileIsRecreated_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<bool>("serverMode"); // else the mode of the settings: local
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("deleted");
    QTest::addColumn<QString>("recreated");
    QTest::addColumn<QByteArray>("expected"); // stamped at 09:07:04.500

    const QByteArray t = "2024-03-05 09:07:04:500";
    QTest::newRow("local daily file, with a banner")
        << QByteArray() << false << int(ELT_Log_ALL)
        << "2024-03-05/Main.log"
        << "2024-03-05/Main.log" << Banner(t) + Line(t, kUnmarked, "again");
    QTest::newRow("local debug file, with a banner")
        << QByteArray("[system]\nDebug=1\nMergeDebugLog=0\n") << false << int(ELT_Log_Debug)
        << "2024-03-05/Main_Debug.log"
        << "2024-03-05/Main_Debug.log" << Banner(t) + Line(t, " ~调试：", "again");
    QTest::newRow("error file in the log root")
        << QByteArray() << false << int(ELT_Log_Error)
        << "Main_Error.log"
        << "Main_Error.log" << Line(t, kErrorMark, "again");
    QTest::newRow("operator file in the log root")
        << QByteArray() << false << int(ELT_Log_Operator)
        << "Main_Operator.log"
        << "Main_Operator.log" << Line(t, " √操作：", "again");
    QTest::newRow("server-mode file, new first-file name")
        << QByteArray() << true << int(ELT_Log_ALL)
        << "2024-03-05/Main_090503_frist.log"
        << "2024-03-05/Main_090704_frist.log" << Line(t, kUnmarked, "again");
}

void TestFaults::deletedFileIsRecreated()
{
    QFETCH(QByteArray, ini);
    QFETCH(bool, serverMode);
    QFETCH(int, type);
    QFETCH(QString, deleted);
    QFETCH(QString, recreated);
    QFETCH(QByteArray, expected);
    Tried();
    QTemporaryDir base;
    QVERIFY(base.isValid());
    if (!ini.isEmpty())
        QVERIFY(PutDebugIni(base.path(), ini));
    const QString log = base.path() + QStringLiteral("/Log/");
    ScopedFakeClock clock(QStringLiteral("2024-03-05 09:05:03.500"));
    {
        InProcessRegistry r(base.path());
        if (serverMode)
            r.app.InitialEx(QStringLiteral("Main"), 1, QString());
        else
            r.app.Initial(QStringLiteral("Main"));
        r.Write("Main", type, "first");
        QVERIFY(QFile::remove(log + deleted));
        // The existence test is due only more than 120 seconds after the
        // open: the record at exactly 120 seconds still goes into the
        // deleted file.
        clock.Set(QStringLiteral("2024-03-05 09:07:03.500"));
        r.Write("Main", type, "unseen");
        clock.Set(QStringLiteral("2024-03-05 09:07:04.500"));
        r.Write("Main", type, "again");
    }
    QVERIFY(HasContent(log + recreated, expected));
    Survived();
}

void TestFaults::dateDirectoryReplacedByPlainFile_data()
{
    QTest::addColumn<bool>("nextDay"); // the plain file stays; else it is removed
    QTest::addColumn<QString>("resumedDay");

    QTest::newRow("plain file removed on the same day") << false << "2024-03-06";
    QTest::newRow("plain file stays, next day") << true << "2024-03-07";
}

void TestFaults::dateDirectoryReplacedByPlainFile()
{
    QFETCH(bool, nextDay);
    QFETCH(QString, resumedDay);
    Tried();
    QTemporaryDir base;
    QVERIFY(base.isValid());
    const QString log = base.path() + QStringLiteral("/Log/");
    const QString plainFile = log + QStringLiteral("2024-03-06");
    ScopedFakeClock clock(QStringLiteral("2024-03-05 23:59:59.500"));
    QStringList diagnostics;
    {
        InProcessRegistry r(base.path());
        r.app.Initial(QStringLiteral("Main"));
        r.Write("Main", ELT_Log_ALL, "day one");
        QVERIFY(PutFile(plainFile, "not a directory"));
        clock.Set(QStringLiteral("2024-03-06 00:00:01.000"));
        r.Write("Main", ELT_Log_ALL, "blocked");
        r.Write("Main", ELT_Log_ALL, "still blocked");
        if (nextDay)
            clock.Set(QStringLiteral("2024-03-07 00:00:02.000"));
        else
            QVERIFY(QFile::remove(plainFile));
        r.Write("Main", ELT_Log_ALL, "resumed");
        diagnostics = r.diagnostics.Messages();
    }
    QCOMPARE(diagnostics.count(QStringLiteral("文件打开失败：") + log + "2024-03-06/Main.log"), 2);

    const QByteArray t1 = "2024-03-05 23:59:59:500";
    QVERIFY(HasContent(log + "2024-03-05/Main.log", Banner(t1) + Line(t1, kUnmarked, "day one")));
    const QByteArray t2 = resumedDay == QLatin1String("2024-03-06") ? "2024-03-06 00:00:01:000"
                                                                     : "2024-03-07 00:00:02:000";
    const QByteArray lost = LossLine(t2, 2, "2024-03-06 00:00:01:000");
    QVERIFY(HasContent(log + resumedDay + "/Main.log",
                       Banner(t2) + lost + Line(t2, kUnmarked, "resumed")));
    Survived();
}

void TestFaults::diskFullDuringRecord_data()
{
    QTest::addColumn<QStringList>("registration");
    QTest::addColumn<QStringList>("write"); // the command, without its text
    QTest::addColumn<QString>("file");      // relative to the application folder
    QTest::addColumn<QByteArray>("head");   // the file before the fault
    QTest::addColumn<int>("room");          // bytes the fault leaves free
    QTest::addColumn<QByteArray>("prefix");

    const QByteArray t = "2024-03-05 09:05:03:007";
    const QStringList local = {"init", "Main"};
    const QStringList writeMain = {"write", "Main", "0"};
    const QByteArray daily = Banner(t) + Line(t, kUnmarked, "first");
    QTest::newRow("local daily file, no room at all")
        << local << writeMain << "Log/2024-03-05/Main.log" << daily << 0 << kUnmarked;
    QTest::newRow("local daily file, room for part of a line")
        << local << writeMain << "Log/2024-03-05/Main.log" << daily << 10 << kUnmarked;
    QTest::newRow("error file, room for part of a line")
        << local << QStringList({"write", "Main", "2"}) << "Log/Main_Error.log"
        << Line(t, kErrorMark, "first") << 10 << kErrorMark;
    QTest::newRow("server-mode file, room for part of a line")
        << QStringList({"initex", "Main", "1"}) << writeMain << "Log/2024-03-05/Main_090503_frist.log"
        << Line(t, kUnmarked, "first") << 10 << kUnmarked;
    QTest::newRow("direct file log, room for part of a line")
        << local << QStringList({"file", "@app/direct.log"}) << "direct.log"
        << Line(t, kUnmarked, "first") << 10 << kUnmarked;
}

namespace {

// A diskFullDuringRecord_data row's host, its write command (the direct
// file log's path in place) and the file under test.
struct CappedRow {
    QTemporaryDir tmp;
    HostRun host{tmp.path()};
    QStringList registration;
    QStringList write;
    QString path;
    QByteArray head;
    QByteArray prefix;

    CappedRow()
    {
        QFETCH(QStringList, registration);
        QFETCH(QStringList, write);
        QFETCH(QString, file);
        QFETCH(QByteArray, head);
        QFETCH(QByteArray, prefix);
        this->registration = registration;
        this->write = write.replaceInStrings(QStringLiteral("@app"), host.appDir());
        path = host.appDir() + QLatin1Char('/') + file;
        this->head = head;
        this->prefix = prefix;
    }
    // What a write of text cut by the cap room bytes past the head leaves:
    // a line of its own, ended in place. The cap is lowered under a file
    // whose blocks are reserved ahead (kept open since the record before
    // it) or that reserves none (the direct file log's), so it cuts the
    // write rather than keeps it from being begun.
    QByteArray Fragment(const QByteArray& stamp, const QByteArray& text, int room) const
    {
        return EndedFragment(Line(stamp, prefix, text), room);
    }
    // The host's run (see RunUnderSizeCap), with a cap at head plus room.
    HostResult Run(int room, const QStringList& whileCapped)
    {
        return RunUnderSizeCap(host, registration, write, head.size() + room, whileCapped);
    }
};

} // namespace

void TestFaults::diskFullDuringRecord()
{
    QFETCH(int, room);
    Tried();
    CappedRow row;
    QVERIFY(row.tmp.isValid());
    // The cap counts for every file the host writes; the channels of this
    // log that are not under test are shorter than the cap or lose records
    // the same way.
    const HostResult r = row.Run(room, {"a record that does not fit"});
    QCOMPARE(r.exitCode, 0);
    QVERIFY(!r.crashed);
    QVERIFY2(!r.lines.join('\n').contains(QLatin1String("error:")), qPrintable(r.lines.join('\n')));
    // Earlier records stay whole; the record that did not fit leaves at
    // most a line of its own, so the next one is a line of its own too,
    // after a line that tells of the loss.
    const QByteArray t = "2024-03-05 09:05:03:007";
    QVERIFY(HasContent(row.path, row.head + row.Fragment(t, "a record that does not fit", room)
                           + LossLine(t, 1, t) + Line(t, row.prefix, "after")));
    Survived();
}

void TestFaults::lossLineCountsRecords_data()
{
    diskFullDuringRecord_data();
}

// Records lost one after the other are counted once each, however often
// the line that reports them could not be written either; and a record
// with room for itself but not for that line is not written before it
// (a reader would see no gap). The direct file log says 0 for each.
void TestFaults::lossLineCountsRecords()
{
    Tried();
    CappedRow row;
    QVERIFY(row.tmp.isValid());
    const QByteArray t = "2024-03-05 09:05:03:007";
    // Room for a short record, not for a long one or the line of the loss.
    const int room = Line(t, row.prefix, "x").size() + 1;
    QVERIFY(room < LossLine(t, 1, t).size());
    const QString tooLong = QStringLiteral("a record that does not fit at all");
    const HostResult r = row.Run(room, {tooLong, tooLong, tooLong, "x"});
    QCOMPARE(r.exitCode, 0);
    QVERIFY(!r.crashed);
    QVERIFY(HasContent(row.path, row.head + row.Fragment(t, tooLong.toUtf8(), room)
                           + LossLine(t, 4, t) + Line(t, row.prefix, "after")));
    if (row.write.first() == QLatin1String("file")) {
        for (int n = 1; n <= 4; ++n)
            QCOMPARE(r.step(CappedStep(n)), QStringLiteral("rc=0"));
        QCOMPARE(r.step("after"), QStringLiteral("rc=1"));
    }
    Survived();
}

void TestFaults::diskFullDuringArchive_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("full");
    QTest::addColumn<QString>("archive");
    QTest::addColumn<QByteArray>("tail"); // what the run appends to the full file
    QTest::addColumn<QByteArray>("prefix");
    QTest::addColumn<QStringList>("diagnostics");

    const QByteArray t = "2024-03-05 09:05:03:007";
    QTest::newRow("local daily file")
        << "0"
        << "2024-03-05/Main.log"
        << "2024-03-05/Main_090503.log" << Banner(t) + Line(t, kUnmarked, "first") << kUnmarked
        << QStringList();
    QTest::newRow("error file")
        << "2"
        << "Main_Error.log"
        << "Main_Error_090503.log" << Line(t, kErrorMark, "first") << kErrorMark
        << QStringList({"清空文件：@log/Main_Error.log"});
}

void TestFaults::diskFullDuringArchive()
{
    QFETCH(QString, type);
    QFETCH(QString, full);
    QFETCH(QString, archive);
    QFETCH(QByteArray, tail);
    QFETCH(QByteArray, prefix);
    QFETCH(QStringList, diagnostics);
    Tried();
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    HostRun host(tmp.path());
    const QString log = host.appDir() + QStringLiteral("/Log");
    diagnostics.replaceInStrings(QStringLiteral("@log"), log);
    const QString fullPath = log + QLatin1Char('/') + full;
    QVERIFY(MakeFullFile(fullPath));
    // No byte can be written anywhere while the archive step runs.
    const HostResult r = host.run(
        Load::AfterApp,
        {Cmd({"init", "Main"}), Cmd({"write", "Main", type, "first"}), Cmd({"fsizelimit", "0"}),
         Cmd({"write", "Main", type, "lost to the full disk"}), Cmd({"fsizelimit", "-1"}),
         Cmd({"write", "Main", type, "after"})});
    QCOMPARE(r.exitCode, 0);
    QVERIFY(!r.crashed);
    for (const QString& d : diagnostics)
        QVERIFY2(r.diagnostics.contains(d), qPrintable(d));

    // The full file is never deleted: it is the archive now, byte for byte.
    QVERIFY(HasContent(log + QLatin1Char('/') + archive, QByteArray(int(kFileLimit), '\0') + tail));
    const QByteArray t = "2024-03-05 09:05:03:007";
    QVERIFY(HasContent(fullPath, LossLine(t, 1, t) + Line(t, prefix, "after")));
    Survived();
}

void TestFaults::archiveNameTaken_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("full");
    QTest::addColumn<QString>("taken");
    QTest::addColumn<QString>("archive");
    QTest::addColumn<QByteArray>("prefix");

    QTest::newRow("local daily file") << int(ELT_Log_ALL)
                                      << "2024-03-05/Main.log"
                                      << "2024-03-05/Main_090503.log"
                                      << "2024-03-05/Main_090503_001.log" << kUnmarked;
    QTest::newRow("error file") << int(ELT_Log_Error)
                                << "Main_Error.log"
                                << "Main_Error_090503.log"
                                << "Main_Error_090503_001.log" << kErrorMark;
    QTest::newRow("operator file") << int(ELT_Log_Operator)
                                   << "Main_Operator.log"
                                   << "Main_Operator_090503.log"
                                   << "Main_Operator_090503_001.log" << QByteArray(" √操作：");
}

void TestFaults::archiveNameTaken()
{
    QFETCH(int, type);
    QFETCH(QString, full);
    QFETCH(QString, taken);
    QFETCH(QString, archive);
    QFETCH(QByteArray, prefix);
    Tried();
    QTemporaryDir base;
    QVERIFY(base.isValid());
    const QString log = base.path() + QStringLiteral("/Log/");
    QVERIFY(MakeFullFile(log + full));
    QVERIFY(PutFile(log + taken, "earlier archive\r\n"));
    ScopedFakeClock clock(QStringLiteral("2024-03-05 09:05:03.007"));
    {
        InProcessRegistry r(base.path());
        QCOMPARE(r.app.Initial(QStringLiteral("Main")), 1);
        r.Write("Main", type, "first");
        r.Write("Main", type, "finds it full");
        clock.Set(QStringLiteral("2024-03-05 09:05:04.500"));
        r.Write("Main", type, "after");
        QVERIFY(!r.diagnostics.Messages().join(QLatin1Char('\n')).contains(QStringLiteral("文件归档失败")));
    }

    // The earlier archive is not replaced; the full file takes the same
    // name with a counter, and the record that found it full starts the
    // emptied file.
    QVERIFY(HasContent(log + taken, "earlier archive\r\n"));
    const QByteArray t = "2024-03-05 09:05:03:007";
    const QByteArray banner = type == ELT_Log_ALL ? Banner(t) : QByteArray();
    QVERIFY(HasContent(log + archive, QByteArray(int(kFileLimit), '\0') + banner + Line(t, prefix, "first")));
    QVERIFY(HasContent(log + full, Line(t, prefix, "finds it full")
                                       + Line("2024-03-05 09:05:04:500", prefix, "after")));
    Survived();
}

void TestFaults::directoryNotWritable_data()
{
    QTest::addColumn<QStringList>("setup");  // run as the unprivileged user
    QTest::addColumn<QString>("blocked");    // made read-only, then writable again
    QTest::addColumn<QStringList>("failures");
    // Expected main file after the repair: "lost" is the line that tells
    // of the record lost before it.
    QTest::addColumn<QString>("daily");
    QTest::addColumn<QString>("error");      // expected error file after the repair

    QTest::newRow("log root")
        << QStringList() << "Log"
        << QStringList({"文件夹创建失败：@log/2024-03-05/", "文件打开失败：@log/2024-03-05/Main.log",
                        "文件打开失败：@log/Main_Error.log"})
        << "banner,lost,after"
        << "lost,after";
    QTest::newRow("date directory")
        << QStringList({"mkdir", "@log/2024-03-05"}) << "Log/2024-03-05"
        << QStringList({"文件打开失败：@log/2024-03-05/Main.log"}) << "banner,lost,after"
        << "blocked,after";
    QTest::newRow("error file")
        << QStringList({"put", "@log/Main_Error.log", ""}) << "Log/Main_Error.log"
        << QStringList({"文件打开失败：@log/Main_Error.log"}) << "banner,blocked,after"
        << "lost,after";
}

void TestFaults::directoryNotWritable()
{
    QFETCH(QStringList, setup);
    QFETCH(QString, blocked);
    QFETCH(QStringList, failures);
    QFETCH(QString, daily);
    QFETCH(QString, error);
    Tried();
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    // The unprivileged host must reach its clock, its program and its base.
    QVERIFY(::chmod(QFile::encodeName(tmp.path()).constData(), 0755) == 0);
    HostRun host(tmp.path());
    QVERIFY(::chmod(QFile::encodeName(host.root() + "/clock.txt").constData(), 0644) == 0);
    const QString base = host.root() + QStringLiteral("/base");
    QVERIFY(QDir().mkpath(base));
    QVERIFY(::chmod(QFile::encodeName(base).constData(), 0777) == 0);
    const QString log = base + QStringLiteral("/Log");
    setup.replaceInStrings(QStringLiteral("@log"), log);
    failures.replaceInStrings(QStringLiteral("@log"), log);
    const QString target = base + QLatin1Char('/') + blocked;
    const bool isFile = blocked.endsWith(QLatin1String(".log"));

    // Root passes every permission check, so the host gives up root first
    // (user and group "nobody") and works in a tree it created itself.
    QStringList script = {Cmd({"become", "65534", "65534"}), Cmd({"initpath", "Main", "0", base})};
    if (!setup.isEmpty())
        script << Cmd(setup);
    script << Cmd({"chmod", target, isFile ? "444" : "555"})
           << NamedCmd("record-blocked", {"write", "Main", "2", "blocked"})
           << NamedCmd("file-blocked", {"file", target + (isFile ? "" : "/direct.log"), "blocked"})
           << Cmd({"chmod", target, isFile ? "666" : "777"})
           << NamedCmd("record-after", {"write", "Main", "2", "after"})
           << NamedCmd("file-after", {"file", base + "/direct.log", "after"});
    const HostResult r = host.run(Load::BeforeApp, script);
    QCOMPARE(r.exitCode, 0);
    QVERIFY(!r.crashed);
    QVERIFY2(!r.lines.join('\n').contains(QLatin1String("error:")), qPrintable(r.lines.join('\n')));
    // The direct file log tells its caller; the named log only reports.
    QCOMPARE(r.results, QStringList({"rc=1"})); // the registration
    QCOMPARE(r.step("record-blocked"), QStringLiteral("rc=1"));
    QCOMPARE(r.step("file-blocked"), QStringLiteral("rc=0"));
    QCOMPARE(r.step("record-after"), QStringLiteral("rc=1"));
    QCOMPARE(r.step("file-after"), QStringLiteral("rc=1"));
    for (const QString& f : failures)
        QVERIFY2(r.diagnostics.contains(f), qPrintable(f));

    const QByteArray t = "2024-03-05 09:05:03:007";
    auto expected = [&](const QString& parts) {
        QByteArray bytes;
        for (const QString& part : parts.split(QLatin1Char(',')))
            bytes += part == QLatin1String("banner") ? Banner(t)
                : part == QLatin1String("lost")      ? LossLine(t, 1, t)
                                                     : Line(t, kErrorMark, part.toUtf8());
        return bytes;
    };
    QVERIFY(HasContent(log + "/2024-03-05/Main.log", expected(daily)));
    QVERIFY(HasContent(log + "/Main_Error.log", expected(error)));
    QVERIFY(HasContent(base + "/direct.log", Line(t, kUnmarked, "after")));
    Survived();
}

QTEST_GUILESS_MAIN(TestFaults)
#include "tst_faults.moc"

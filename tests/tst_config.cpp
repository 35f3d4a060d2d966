// Debug.ini: what each key does, and when a running host sees a change.
#include "testfiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QtTest>

class TestConfig : public QObject {
    Q_OBJECT

private slots:
    void noFileMeansDefaults();
    void debugSwitchAtLoad_data();
    void debugSwitchAtLoad();
    void changeSeenAfterMoreThan120Seconds_data();
    void changeSeenAfterMoreThan120Seconds();
    void nextRefreshCountsFromThePreviousOne();
    void clockSetBackRefreshesAtOnce();
    void readAtRegistrationThatSetsTheBaseDirectory();
    void retentionPeriod_data();
    void retentionPeriod();
    void serverLogOnlyForLaterInitial();
    void mergeDebugLogOnlyForLaterLogs_data();
    void mergeDebugLogOnlyForLaterLogs();
    void logDirNameWithBaseDirectoryKnownAtLoad_data();
    void logDirNameWithBaseDirectoryKnownAtLoad();
    void settingsFileReadUpTo64KiB_data();
    void settingsFileReadUpTo64KiB();
    void nonAsciiValuesAreGb2312();
    void localIpIntoCallersBuffer_data();
    void localIpIntoCallersBuffer();
};

namespace {

// Every run starts at T0.
const QString kT0 = QStringLiteral("2024-03-05 09:05:03.240");
const QString kT0Plus120s000 = QStringLiteral("2024-03-05 09:07:03.240");
const QString kT0Plus120s001 = QStringLiteral("2024-03-05 09:07:03.241");
const QString kT0Plus240s001 = QStringLiteral("2024-03-05 09:09:03.241");
const QString kT0Plus240s002 = QStringLiteral("2024-03-05 09:09:03.242");
const QByteArray kStampT0 = "2024-03-05 09:05:03:240";
const QByteArray kStamp120s000 = "2024-03-05 09:07:03:240";
const QByteArray kStamp120s001 = "2024-03-05 09:07:03:241";
const QByteArray kStamp240s001 = "2024-03-05 09:09:03:241";
const QByteArray kStamp240s002 = "2024-03-05 09:09:03:242";

QByteArray Record(const QByteArray& stamp, const QByteArray& text)
{
    return Line(stamp, "  ", text);
}

QByteArray DebugRecord(const QByteArray& stamp, const QByteArray& text)
{
    return Line(stamp, " ~调试：", text);
}

// What GetLocalIPFromIni leaves in the test host's buffer of nsize bytes
// plus four guard bytes, all "Z" before the call.
QByteArray IpBuffer(const QByteArray& copied, int nsize)
{
    QByteArray buf(nsize + 4, 'Z');
    if (!copied.isNull())
        buf.replace(0, copied.size() + 1, copied + '\0');
    return buf.toHex();
}

// The Debug.ini that a run starts with, behind a comment line. A script
// may rewrite the file within one tick of the file-system clock; the
// comment gives this version a size that no rewrite has, so that no
// reader could mistake one for the other.
void WriteIni(const QString& dir, const QByteArray& content)
{
    QVERIFY(PutDebugIni(dir, "; as the run starts\n" + content));
}

// The script line that rewrites Debug.ini in dir while the host runs.
QString PutIni(const QString& dir, const QByteArray& content)
{
    return Cmd({"put", dir + QStringLiteral("/Debug.ini"), ScriptBytes(content)});
}

QString DayDir(const QString& base, const QString& logDirName = QStringLiteral("Log"))
{
    return base + QLatin1Char('/') + logDirName + QStringLiteral("/2024-03-05/");
}

} // namespace

void TestConfig::noFileMeansDefaults()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    HostRun host(tmp.path());
    host.setClock(kT0);
    const HostResult r = host.run(Load::AfterApp, {
        Cmd({"debug"}),
        Cmd({"ip", "16"}),
        Cmd({"init", "Main"}),
        Cmd({"write", "Main", "1", "dropped"}),
        Cmd({"write", "Main", "0", "kept"}),
    });
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.results, QStringList({"rc=0", "rc=0 buf=" + IpBuffer(QByteArray(), 16), "rc=1",
                                     "rc=1", "rc=1"}));
    // Local mode, under Log/, with the debug record dropped.
    QCOMPARE(ReadFile(DayDir(host.appDir()) + "Main.log"),
             Banner(kStampT0) + Record(kStampT0, "kept"));
    QCOMPARE(QDir(DayDir(host.appDir())).entryList(QDir::Files), QStringList({"Main.log"}));
    QVERIFY(r.diagnostics.contains(QStringLiteral("比这个日期小的，全部删掉：2023-09-07")));
}

void TestConfig::debugSwitchAtLoad_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<int>("debug");
    QTest::addColumn<bool>("written");
    QTest::newRow("1 lets debug records into the main file") << QByteArray("[system]\nDebug=1\n") << 1 << true;
    QTest::newRow("any value above 1 counts as on") << QByteArray("[system]\nDebug=5\n") << 5 << true;
    QTest::newRow("0 drops them") << QByteArray("[system]\nDebug=0\n") << 0 << false;
    QTest::newRow("-1 drops them and is reported as -1") << QByteArray("[system]\nDebug=-1\n") << -1 << false;
    QTest::newRow("not a number reads as 0") << QByteArray("[system]\nDebug=on\n") << 0 << false;
    QTest::newRow("beyond the int range is no number: 0, never wrapped")
        << QByteArray("[system]\nDebug=99999999999999\n") << 0 << false;
    QTest::newRow("the largest int is a number")
        << QByteArray("[system]\nDebug=2147483647\n") << 2147483647 << true;
    QTest::newRow("absent key reads as 0") << QByteArray("[system]\nLogSaveDay=30\n") << 0 << false;
    QTest::newRow("key in another section is absent") << QByteArray("[other]\nDebug=1\n") << 0 << false;
}

void TestConfig::debugSwitchAtLoad()
{
    QFETCH(QByteArray, ini);
    QFETCH(int, debug);
    QFETCH(bool, written);
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    HostRun host(tmp.path());
    host.setClock(kT0);
    WriteIni(host.appDir(), ini);
    const HostResult r = host.run(Load::AfterApp, {
        Cmd({"debug"}),
        Cmd({"init", "Main"}),
        Cmd({"write", "Main", "1", "dbg"}),
        Cmd({"write", "Main", "0", "plain"}),
    });
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.results.value(0), QStringLiteral("rc=%1").arg(debug));
    QByteArray expected = Banner(kStampT0);
    if (written)
        expected += DebugRecord(kStampT0, "dbg");
    expected += Record(kStampT0, "plain");
    QCOMPARE(ReadFile(DayDir(host.appDir()) + "Main.log"), expected);
}

void TestConfig::changeSeenAfterMoreThan120Seconds_data()
{
    // Read at load: Debug=1, ServerLog=1, LocalIP=10.0.0.1. The file is
    // then changed (or deleted, null) and records come at T0+120.000 s
    // (no refresh: not more than 120 s) and T0+120.001 s (refresh).
    QTest::addColumn<QByteArray>("changed");
    QTest::addColumn<int>("debugAfter");
    QTest::addColumn<QByteArray>("ipAfter");
    QTest::addColumn<bool>("laterInitialIsServer");
    QTest::newRow("Debug set to 0")
        << QByteArray("[system]\nDebug=0\nServerLog=1\nLocalIP=10.0.0.1\n") << 0
        << QByteArray("10.0.0.1") << true;
    QTest::newRow("Debug set to -1")
        << QByteArray("[system]\nDebug=-1\nServerLog=1\nLocalIP=10.0.0.1\n") << -1
        << QByteArray("10.0.0.1") << true;
    QTest::newRow("Debug line removed")
        << QByteArray("[system]\nServerLog=1\nLocalIP=10.0.0.1\n") << 0 << QByteArray("10.0.0.1")
        << true;
    QTest::newRow("LocalIP line removed: the last address stays")
        << QByteArray("[system]\nDebug=1\nServerLog=1\n") << 1 << QByteArray("10.0.0.1") << true;
    QTest::newRow("LocalIP changed")
        << QByteArray("[system]\nDebug=1\nServerLog=1\nLocalIP=10.0.0.22\n") << 1
        << QByteArray("10.0.0.22") << true;
    QTest::newRow("ServerLog line removed")
        << QByteArray("[system]\nDebug=1\nLocalIP=10.0.0.1\n") << 1 << QByteArray("10.0.0.1")
        << false;
    QTest::newRow("file deleted: debug off, the other settings stay")
        << QByteArray() << 0 << QByteArray("10.0.0.1") << true;
}

void TestConfig::changeSeenAfterMoreThan120Seconds()
{
    QFETCH(QByteArray, changed);
    QFETCH(int, debugAfter);
    QFETCH(QByteArray, ipAfter);
    QFETCH(bool, laterInitialIsServer);
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    HostRun host(tmp.path());
    host.setClock(kT0);
    WriteIni(host.appDir(), "[system]\nDebug=1\nServerLog=1\nLocalIP=10.0.0.1\n");
    const QString ini = host.appDir() + QStringLiteral("/Debug.ini");
    const HostResult r = host.run(Load::AfterApp, {
        Cmd({"initex", "Main", "0"}),
        changed.isNull() ? Cmd({"rm", ini}) : PutIni(host.appDir(), changed),
        Clock(kT0Plus120s000),
        Cmd({"write", "Main", "1", "old value"}),
        Cmd({"debug"}),
        Cmd({"ip", "16"}),
        Clock(kT0Plus120s001),
        Cmd({"write", "Main", "1", "new value"}),
        Cmd({"debug"}),
        Cmd({"ip", "16"}),
        Cmd({"init", "Later"}),
        Cmd({"write", "Later", "0", "x"}),
    });
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.results.mid(1, 3), QStringList({"rc=1", "rc=1",
                                               "rc=1 buf=" + IpBuffer("10.0.0.1", 16)}));
    QCOMPARE(r.results.mid(4, 3),
             QStringList({"rc=1", QStringLiteral("rc=%1").arg(debugAfter),
                          "rc=1 buf=" + IpBuffer(ipAfter, 16)}));

    QByteArray expected = Banner(kStamp120s000) + DebugRecord(kStamp120s000, "old value");
    if (debugAfter > 0)
        expected += DebugRecord(kStamp120s001, "new value");
    QCOMPARE(ReadFile(DayDir(host.appDir()) + "Main.log"), expected);
    const QString later = laterInitialIsServer ? QStringLiteral("Later_090703_frist.log")
                                               : QStringLiteral("Later.log");
    QVERIFY2(QFile::exists(DayDir(host.appDir()) + later), qPrintable(later));
}

void TestConfig::nextRefreshCountsFromThePreviousOne()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    HostRun host(tmp.path());
    host.setClock(kT0);
    WriteIni(host.appDir(), "[system]\nDebug=1\n");
    // A record for a name that was never registered drives the refresh too.
    // The two rewrites differ in size (see WriteIni).
    const HostResult r = host.run(Load::AfterApp, {
        Cmd({"initex", "Main", "0"}),
        PutIni(host.appDir(), "[system]\nDebug=2\n"),
        Clock(kT0Plus120s001),
        Cmd({"write", "Nobody", "0", "x"}),
        Cmd({"debug"}),
        PutIni(host.appDir(), "[system]\nDebug=33\n"),
        Clock(kT0Plus240s001),
        Cmd({"write", "Main", "0", "120 s after the refresh"}),
        Cmd({"debug"}),
        Clock(kT0Plus240s002),
        Cmd({"write", "Main", "0", "120.001 s after the refresh"}),
        Cmd({"debug"}),
    });
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.results, QStringList({"rc=1", "rc=1", "rc=2", "rc=1", "rc=2", "rc=1", "rc=33"}));
    QCOMPARE(ReadFile(DayDir(host.appDir()) + "Main.log"),
             Banner(kStamp240s001) + Record(kStamp240s001, "120 s after the refresh")
                 + Record(kStamp240s002, "120.001 s after the refresh"));
}

// A wall clock set back an hour must not hold the refresh off for that
// hour: the first record that reads an earlier time than the last refresh
// reads the file again.
void TestConfig::clockSetBackRefreshesAtOnce()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    HostRun host(tmp.path());
    host.setClock(kT0);
    WriteIni(host.appDir(), "[system]\nDebug=1\n");
    const HostResult r = host.run(Load::AfterApp, {
        Cmd({"initex", "Main", "0"}),
        PutIni(host.appDir(), "[system]\nDebug=0\n"),
        Clock("2024-03-05 08:05:03.240"),
        Cmd({"write", "Main", "0", "an hour back"}),
        Cmd({"debug"}),
    });
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.results, QStringList({"rc=1", "rc=1", "rc=0"}));
}

void TestConfig::readAtRegistrationThatSetsTheBaseDirectory()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    HostRun host(tmp.path());
    host.setClock(kT0);
    const QString base = host.root() + QStringLiteral("/base");
    QVERIFY(QDir().mkpath(base + QStringLiteral("/Log/2024-03-03")));
    QVERIFY(QDir().mkpath(base + QStringLiteral("/Log/2024-03-04")));
    WriteIni(base, "[system]\nDebug=1\nLogSaveDay=1\nServerLog=1\nMergeDebugLog=0\n"
                   "LogDirName=Logs\nLocalIP=10.0.0.1\n");
    const HostResult r = host.run(Load::BeforeApp, {
        Cmd({"debug"}),
        Cmd({"ip", "16"}),
        Cmd({"initpath", "Main", "0", base}),
        Cmd({"debug"}),
        Cmd({"ip", "16"}),
        Cmd({"init", "Later"}),
        Cmd({"write", "Main", "1", "dbg"}),
        Cmd({"write", "Later", "0", "x"}),
    });
    QCOMPARE(r.exitCode, 0);
    // Nothing is read before the base directory is known.
    QCOMPARE(r.results, QStringList({"rc=0", "rc=0 buf=" + IpBuffer(QByteArray(), 16), "rc=1",
                                     "rc=1", "rc=1 buf=" + IpBuffer("10.0.0.1", 16), "rc=1",
                                     "rc=1", "rc=1"}));
    // The log root was fixed before the file was read: Log, not Logs.
    QVERIFY(!QFile::exists(base + QStringLiteral("/Logs")));
    // The period read here is the one of this registration's pass.
    QVERIFY(r.diagnostics.contains(QStringLiteral("比这个日期小的，全部删掉：2024-03-04")));
    QVERIFY(!QFile::exists(base + QStringLiteral("/Log/2024-03-03")));
    QVERIFY(QFile::exists(base + QStringLiteral("/Log/2024-03-04")));
    // The merge switch read here goes with this registration's log.
    QCOMPARE(ReadFile(DayDir(base) + "Main_Debug.log"),
             Banner(kStampT0) + DebugRecord(kStampT0, "dbg"));
    QVERIFY(!QFile::exists(DayDir(base) + "Main.log"));
    QCOMPARE(ReadFile(DayDir(base) + "Later_090503_frist.log"), Record(kStampT0, "x"));
}

void TestConfig::retentionPeriod_data()
{
    // On 2024-07-01 the cut-off date is today minus the period.
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QString>("cutOff");
    QTest::newRow("no file: 180 days") << QByteArray() << "2024-01-03";
    QTest::newRow("absent key: 180 days") << QByteArray("[system]\nDebug=0\n") << "2024-01-03";
    QTest::newRow("0: 180 days") << QByteArray("[system]\nLogSaveDay=0\n") << "2024-01-03";
    QTest::newRow("negative: 180 days") << QByteArray("[system]\nLogSaveDay=-7\n") << "2024-01-03";
    QTest::newRow("not a number: 180 days") << QByteArray("[system]\nLogSaveDay=abc\n") << "2024-01-03";
    QTest::newRow("beyond the int range: 180 days, never wrapped to 1")
        << QByteArray("[system]\nLogSaveDay=4294967297\n") << "2024-01-03";
    QTest::newRow("below the int range: 180 days, never wrapped to 30")
        << QByteArray("[system]\nLogSaveDay=-4294967266\n") << "2024-01-03";
    QTest::newRow("30 days") << QByteArray("[system]\nLogSaveDay=30\n") << "2024-06-01";
    QTest::newRow("1 day") << QByteArray("[system]\nLogSaveDay=1\n") << "2024-06-30";
}

void TestConfig::retentionPeriod()
{
    QFETCH(QByteArray, ini);
    QFETCH(QString, cutOff);
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    HostRun host(tmp.path());
    host.setClock(QStringLiteral("2024-07-01 12:00:00.000"));
    if (!ini.isNull())
        WriteIni(host.appDir(), ini);
    const HostResult r = host.run(Load::AfterApp, {Cmd({"init", "Main"})});
    QCOMPARE(r.exitCode, 0);
    QVERIFY2(r.diagnostics.contains(QStringLiteral("比这个日期小的，全部删掉：") + cutOff),
             qPrintable(r.diagnostics.join(QLatin1Char('\n'))));
}

void TestConfig::serverLogOnlyForLaterInitial()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    HostRun host(tmp.path());
    host.setClock(kT0);
    WriteIni(host.appDir(), "[system]\nServerLog=1\n");
    const HostResult r = host.run(Load::AfterApp, {
        Cmd({"init", "ByConfig"}),
        Cmd({"initex", "Local", "0"}),
        Cmd({"initpath", "LocalPath", "0", host.root()}),
        PutIni(host.appDir(), "[system]\nServerLog=0\n"),
        Clock(kT0Plus120s001),
        Cmd({"write", "ByConfig", "0", "a"}),
        Cmd({"init", "AfterChange"}),
        Cmd({"initex", "Server", "1"}),
        Cmd({"write", "AfterChange", "0", "b"}),
        Cmd({"write", "Local", "0", "c"}),
        Cmd({"write", "LocalPath", "0", "d"}),
        Cmd({"write", "Server", "0", "e"}),
    });
    QCOMPARE(r.exitCode, 0);
    const QString day = DayDir(host.appDir());
    QCOMPARE(ReadFile(day + "ByConfig_090703_frist.log"), Record(kStamp120s001, "a"));
    QCOMPARE(ReadFile(day + "AfterChange.log"),
             Banner(kStamp120s001) + Record(kStamp120s001, "b"));
    QCOMPARE(ReadFile(day + "Local.log"), Banner(kStamp120s001) + Record(kStamp120s001, "c"));
    QCOMPARE(ReadFile(day + "LocalPath.log"), Banner(kStamp120s001) + Record(kStamp120s001, "d"));
    QCOMPARE(ReadFile(day + "Server_090703_frist.log"), Record(kStamp120s001, "e"));
    QCOMPARE(QDir(day).entryList(QDir::Files),
             QStringList({"AfterChange.log", "ByConfig_090703_frist.log", "Local.log",
                          "LocalPath.log", "Server_090703_frist.log"}));
}

void TestConfig::mergeDebugLogOnlyForLaterLogs_data()
{
    // "Before" is registered under the file read at load, "After" under
    // the file read at the refresh; a null value leaves the key out.
    QTest::addColumn<QByteArray>("atLoad");
    QTest::addColumn<QByteArray>("later");
    QTest::addColumn<bool>("beforeMerges");
    QTest::addColumn<bool>("afterMerges");
    QTest::newRow("0 at load, 1 later") << QByteArray("0") << QByteArray("1") << false << true;
    QTest::newRow("1 at load, 0 later") << QByteArray("1") << QByteArray("0") << true << false;
    QTest::newRow("absent means merged, not a number means 0")
        << QByteArray() << QByteArray("no") << true << false;
    QTest::newRow("a removed key keeps the last value")
        << QByteArray("0") << QByteArray() << false << false;
    QTest::newRow("beyond the int range is no number: 0, never wrapped to 1")
        << QByteArray("4294967297") << QByteArray("1") << false << true;
}

void TestConfig::mergeDebugLogOnlyForLaterLogs()
{
    QFETCH(QByteArray, atLoad);
    QFETCH(QByteArray, later);
    QFETCH(bool, beforeMerges);
    QFETCH(bool, afterMerges);
    auto ini = [](const QByteArray& merge) {
        QByteArray content = "[system]\nDebug=1\n";
        if (!merge.isNull())
            content += "MergeDebugLog=" + merge + "\n";
        return content;
    };
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    HostRun host(tmp.path());
    host.setClock(kT0);
    WriteIni(host.appDir(), ini(atLoad));
    const HostResult r = host.run(Load::AfterApp, {
        Cmd({"init", "Before"}),
        PutIni(host.appDir(), ini(later)),
        Clock(kT0Plus120s001),
        Cmd({"write", "Before", "1", "b"}),
        Cmd({"init", "After"}),
        Cmd({"write", "After", "1", "a"}),
    });
    QCOMPARE(r.exitCode, 0);
    const QString day = DayDir(host.appDir());
    const QByteArray b = Banner(kStamp120s001) + DebugRecord(kStamp120s001, "b");
    const QByteArray a = Banner(kStamp120s001) + DebugRecord(kStamp120s001, "a");
    QCOMPARE(ReadFile(day + (beforeMerges ? "Before.log" : "Before_Debug.log")), b);
    QCOMPARE(ReadFile(day + (afterMerges ? "After.log" : "After_Debug.log")), a);
    QCOMPARE(QDir(day).entryList(QDir::Files).size(), 2); // nothing else was written
}

void TestConfig::logDirNameWithBaseDirectoryKnownAtLoad_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QString>("dirName");
    QTest::addColumn<bool>("refused");
    QTest::newRow("Logs") << QByteArray("Logs") << "Logs" << false;
    QTest::newRow("empty value keeps Log") << QByteArray("") << "Log" << false;
    // Only one directory inside the base directory: nothing else is named.
    QTest::newRow("a path out of the base directory keeps Log")
        << QByteArray("../../escape") << "Log" << true;
    QTest::newRow("a path below it keeps Log") << QByteArray("Logs/deeper") << "Log" << true;
    QTest::newRow("a trailing slash keeps Log") << QByteArray("Logs/") << "Log" << true;
    QTest::newRow("the base directory itself keeps Log") << QByteArray(".") << "Log" << true;
    QTest::newRow("its parent keeps Log") << QByteArray("..") << "Log" << true;
    QTest::newRow("dots within a name are a name") << QByteArray("..Logs..") << "..Logs.." << false;
}

void TestConfig::logDirNameWithBaseDirectoryKnownAtLoad()
{
    QFETCH(QByteArray, value);
    QFETCH(QString, dirName);
    QFETCH(bool, refused);
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    HostRun host(tmp.path());
    host.setClock(kT0);
    WriteIni(host.appDir(), "[system]\nLogDirName=" + value + "\n");
    // A later change of the name never moves the log root.
    const HostResult r = host.run(Load::AfterApp, {
        Cmd({"init", "Main"}),
        Cmd({"write", "Main", "0", "first"}),
        PutIni(host.appDir(), "[system]\nLogDirName=Moved\n"),
        Clock(kT0Plus120s001),
        Cmd({"write", "Main", "0", "second"}),
    });
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(ReadFile(DayDir(host.appDir(), dirName) + "Main.log"),
             Banner(kStampT0) + Record(kStampT0, "first") + Record(kStamp120s001, "second"));
    QVERIFY(!QFile::exists(host.appDir() + QStringLiteral("/Moved")));
    QCOMPARE(TreeOf(host.root()).filter(QStringLiteral("escape")), QStringList());
    const QString refusal = QStringLiteral("日志目录名无效，未采用：");
    QCOMPARE(WithLabel(r, refusal),
             refused ? QStringList({refusal + QString::fromLatin1(value)}) : QStringList());
}

void TestConfig::settingsFileReadUpTo64KiB_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("read");
    QTest::newRow("64 KiB: read") << 65536 << true;
    QTest::newRow("one byte more: not read, like an unreadable file") << 65537 << false;
}

void TestConfig::settingsFileReadUpTo64KiB()
{
    QFETCH(int, size);
    QFETCH(bool, read);
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    HostRun host(tmp.path());
    host.setClock(kT0);
    // The keys come last: a reader that stopped at the cap would see a
    // cut line, never a whole key.
    const QByteArray keys = "[system]\nDebug=1\nLocalIP=10.0.0.1\n";
    const QByteArray padding = "; " + QByteArray(size - keys.size() - 3, '.') + "\n";
    QVERIFY(PutDebugIni(host.appDir(), padding + keys));
    const HostResult r = host.run(Load::AfterApp, {Cmd({"debug"}), Cmd({"ip", "16"})});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.results, read ? QStringList({"rc=1", "rc=1 buf=" + IpBuffer("10.0.0.1", 16)})
                             : QStringList({"rc=0", "rc=0 buf=" + IpBuffer(QByteArray(), 16)}));
    const QString tooLong = QStringLiteral("配置文件过大，未读取：");
    QCOMPARE(WithLabel(r, tooLong),
             read ? QStringList() : QStringList({tooLong + host.appDir() + QStringLiteral("/Debug.ini")}));
}

void TestConfig::nonAsciiValuesAreGb2312()
{
    QTextCodec* gb2312 = QTextCodec::codecForName("GB2312");
    QVERIFY(gb2312);
    const QString dirName = QStringLiteral("日志目录");
    const QString ip = QStringLiteral("本机地址");
    const QByteArray ini =
        gb2312->fromUnicode(QStringLiteral("[system]\nLogDirName=%1\nLocalIP=%2\n").arg(dirName, ip));
    // Not UTF-8, so a reader that ignored the codec would get other text.
    QVERIFY(QString::fromUtf8(ini).toUtf8() != ini);
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    HostRun host(tmp.path());
    host.setClock(kT0);
    WriteIni(host.appDir(), ini);
    const HostResult r = host.run(Load::AfterApp, {
        Cmd({"ip", "32"}),
        Cmd({"init", "Main"}),
        Cmd({"write", "Main", "0", "x"}),
    });
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.results.value(0), "rc=1 buf=" + IpBuffer(ip.toUtf8(), 32));
    QCOMPARE(ReadFile(DayDir(host.appDir(), dirName) + "Main.log"),
             Banner(kStampT0) + Record(kStampT0, "x"));
    QCOMPARE(QDir(host.appDir()).entryList(QDir::Dirs | QDir::NoDotAndDotDot),
             QStringList({dirName}));
    // Read only: the file keeps its bytes.
    QCOMPARE(ReadFile(host.appDir() + QStringLiteral("/Debug.ini")), "; as the run starts\n" + ini);
}

void TestConfig::localIpIntoCallersBuffer_data()
{
    QTest::addColumn<bool>("configured");
    QTest::addColumn<QString>("nsize");
    QTest::addColumn<bool>("nullBuffer");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("nsize 0 gives -1, also with a null buffer")
        << true << "0" << true << "rc=-1 buf=" + IpBuffer(QByteArray(), 0);
    QTest::newRow("nsize 0 gives -1 before the address is found too small")
        << true << "0" << false << "rc=-1 buf=" + IpBuffer(QByteArray(), 0);
    QTest::newRow("negative nsize gives -1")
        << false << "-4" << false << "rc=-1 buf=" + IpBuffer(QByteArray(), 0);
    QTest::newRow("null buffer gives -2, also with no address")
        << false << "16" << true << "rc=-2 buf=" + IpBuffer(QByteArray(), 16);
    QTest::newRow("no address gives 0, buffer untouched")
        << false << "16" << false << "rc=0 buf=" + IpBuffer(QByteArray(), 16);
    QTest::newRow("8 bytes do not fit nsize 8: -3, buffer untouched")
        << true << "8" << false << "rc=-3 buf=" + IpBuffer(QByteArray(), 8);
    QTest::newRow("8 bytes and the zero fill nsize 9")
        << true << "9" << false << "rc=1 buf=" + IpBuffer("10.0.0.1", 9);
    QTest::newRow("a larger buffer keeps the bytes after the zero")
        << true << "12" << false << "rc=1 buf=" + IpBuffer("10.0.0.1", 12);
}

void TestConfig::localIpIntoCallersBuffer()
{
    QFETCH(bool, configured);
    QFETCH(QString, nsize);
    QFETCH(bool, nullBuffer);
    QFETCH(QByteArray, expected);
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    HostRun host(tmp.path());
    WriteIni(host.appDir(), configured ? "[system]\nLocalIP=10.0.0.1\n" : "[system]\nDebug=0\n");
    QStringList ip = {"ip", nsize};
    if (nullBuffer)
        ip << "null";
    const HostResult r = host.run(Load::AfterApp, {Cmd(ip)});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.results, QStringList({QString::fromLatin1(expected)}));
}

QTEST_GUILESS_MAIN(TestConfig)
#include "tst_config.moc"

// Debug.ini: what each key does, and when a running registry sees a change.
// In-process, under the scoped fake clock: one registry per test, its base
// directory known from the start (the library opened after the application
// object) or named by a registration (linked before it). Only the load
// itself, which a fresh process is the point of, runs in child hosts.
#include "inprocessregistry.h"
#include "scopedfakeclock.h"
#include "testfiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QtTest>

#include <optional>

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
    void readAtLoadOnlyWhenTheBaseDirectoryIsKnown_data();
    void readAtLoadOnlyWhenTheBaseDirectoryIsKnown();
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

// Every test starts at T0.
const QString kT0 = QStringLiteral("2024-03-05 09:05:03.240");
// kT0 as a record shows it, with a colon before the milliseconds. The names of the stamps below
// give the time passed since T0: kStamp120s001 is T0 plus 120.001 s, the first millisecond at
// which a refresh is due.
const QByteArray kStampT0 = "2024-03-05 09:05:03:240";
const QByteArray kStamp120s000 = "2024-03-05 09:07:03:240";
const QByteArray kStamp120s001 = "2024-03-05 09:07:03:241";
// Exactly 120 s after a refresh made at 120.001 s, so still too early for the next one;
// kStamp240s002 is the first moment that is not.
const QByteArray kStamp240s001 = "2024-03-05 09:09:03:241";
const QByteArray kStamp240s002 = "2024-03-05 09:09:03:242";

QByteArray Record(const QByteArray& stamp, const QByteArray& text)
{
    return Line(stamp, kUnmarked, text);
}

QByteArray DebugRecord(const QByteArray& stamp, const QByteArray& text)
{
    return Line(stamp, kDebugMark, text);
}

// The date is fixed, so this fits tests whose records are written on the day of T0. The slash at
// the end lets a file name be added directly.
QString DayDir(const QString& base, const QString& logDirName = QStringLiteral("Log"))
{
    return base + QLatin1Char('/') + logDirName + QStringLiteral("/2024-03-05/");
}

// A registry at T0 over a temporary base directory whose Debug.ini holds
// ini as the registry is built.
struct LoadedAtT0 {
    // False when the directory or the file cannot be made.
    bool Load(const QByteArray& ini)
    {
        // The file has to be in place before the registry is built, because a registry that knows
        // its base directory reads it while being built.
        if (!base.isValid() || !PutDebugIni(base.path(), ini))
            return false;
        r.emplace(base.path());
        return true;
    }
    QString path() const { return base.path(); }

    // The order of the members matters: they are destroyed from the last to the first, so the
    // registry goes while the fake clock still holds, and the directory is removed after both.
    QTemporaryDir base;
    ScopedFakeClock clock{kT0};
    std::optional<InProcessRegistry> r;
};

// The buffer GetLocalIPFromIni is given: nsize bytes and four guard bytes,
// all "Z".
QByteArray IpBuffer(int nsize)
{
    // A negative nsize still gives the four guard bytes, so the call has a real buffer to leave
    // alone: -4 gives 4 bytes and 16 gives 20.
    return QByteArray(qMax(nsize, 0) + 4, 'Z');
}

// A result of GetLocalIPFromIni as the test host prints it.
QString IpShown(int rc, const QByteArray& buf)
{
    return QStringLiteral("rc=%1 buf=").arg(rc) + QString::fromLatin1(buf.toHex());
}

// What GetLocalIPFromIni gives and leaves in IpBuffer(nsize) when it
// copies copied (null: nothing).
QString IpResult(int rc, const QByteArray& copied, int nsize)
{
    QByteArray buf = IpBuffer(nsize);
    // Null and empty differ here: null leaves the buffer as it was, while an empty value would
    // still write its zero. The replacement is as long as what it replaces, so the buffer keeps
    // its size.
    if (!copied.isNull())
        buf.replace(0, copied.size() + 1, copied + '\0');
    return IpShown(rc, buf);
}

// Calls GetLocalIPFromIni with IpBuffer(nsize), or a null buffer.
QString AskIp(CRVApp& app, int nsize, bool nullBuffer = false)
{
    QByteArray buf = IpBuffer(nsize);
    // IpShown takes the buffer by reference and reads it once the call has returned, so it shows
    // what the call left, whichever argument is evaluated first.
    return IpShown(app.GetLocalIPFromIni(nullBuffer ? nullptr : buf.data(), nsize), buf);
}

// The text before the cut-off date in the clean-up diagnostic. The tests compare whole messages,
// so it must match the library's wording exactly.
const QString kCutOff = QStringLiteral("比这个日期小的，全部删掉：");

} // namespace

void TestConfig::noFileMeansDefaults()
{
    QTemporaryDir base;
    QVERIFY(base.isValid());
    ScopedFakeClock clock(kT0);
    InProcessRegistry r(base.path());
    QCOMPARE(r.Debug(), 0);
    QCOMPARE(AskIp(r.app, 16), IpResult(0, QByteArray(), 16));
    r.app.Initial(QStringLiteral("Main"));
    // With no file the debug switch is 0, so this record is dropped; the next one shows that
    // ordinary records still get through.
    r.Write("Main", ELT_Log_Debug, "dropped");
    r.Write("Main", ELT_Log_ALL, "kept");
    // Local mode, under Log/, with the debug record dropped.
    QCOMPARE(ReadFile(DayDir(base.path()) + "Main.log"), Banner(kStampT0) + Record(kStampT0, "kept"));
    QCOMPARE(QDir(DayDir(base.path())).entryList(QDir::Files), QStringList({"Main.log"}));
    // 180 days before 2024-03-05, counting the leap day: 65 days reach back to the end of 2023 and
    // another 115 to 2023-09-07.
    QCOMPARE(r.diagnostics.WithLabel(kCutOff), QStringList({kCutOff + "2023-09-07"}));
}

void TestConfig::debugSwitchAtLoad_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<int>("debug");
    QTest::addColumn<bool>("written");
    QTest::newRow("1 lets debug records into the main file") << QByteArray("[system]\nDebug=1\n") << 1 << true;
    QTest::newRow("any value above 1 counts as on") << QByteArray("[system]\nDebug=5\n") << 5 << true;
    QTest::newRow("0 drops them") << QByteArray("[system]\nDebug=0\n") << 0 << false;
    // Debug() gives the number as it stands in the file, while the filter lets debug records
    // through for values above 0. The two must not be merged into a plain yes or no.
    QTest::newRow("-1 drops them and is reported as -1") << QByteArray("[system]\nDebug=-1\n") << -1 << false;
    QTest::newRow("not a number reads as 0") << QByteArray("[system]\nDebug=on\n") << 0 << false;
    // Cut to 32 bits this number would be 276447231, which is above 0 and would switch debug
    // records on.
    QTest::newRow("beyond the int range is no number: 0, never wrapped")
        << QByteArray("[system]\nDebug=99999999999999\n") << 0 << false;
    // 2147483647 is the last value an int holds, so the range check must let it pass.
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
    LoadedAtT0 at;
    QVERIFY(at.Load(ini));
    InProcessRegistry& r = *at.r;
    QCOMPARE(r.Debug(), debug);
    r.app.Initial(QStringLiteral("Main"));
    r.Write("Main", ELT_Log_Debug, "dbg");
    r.Write("Main", ELT_Log_ALL, "plain");
    // The banner comes once, before the first record written to the file, and carries that
    // record's stamp.
    QByteArray expected = Banner(kStampT0);
    if (written)
        expected += DebugRecord(kStampT0, "dbg");
    expected += Record(kStampT0, "plain");
    QCOMPARE(ReadFile(DayDir(at.path()) + "Main.log"), expected);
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
    // A missing LocalIP is treated differently from a missing Debug: the address keeps its last
    // value, while Debug falls back to 0.
    QTest::newRow("LocalIP line removed: the last address stays")
        << QByteArray("[system]\nDebug=1\nServerLog=1\n") << 1 << QByteArray("10.0.0.1") << true;
    QTest::newRow("LocalIP changed")
        << QByteArray("[system]\nDebug=1\nServerLog=1\nLocalIP=10.0.0.22\n") << 1
        << QByteArray("10.0.0.22") << true;
    // In a file that can be read, a missing ServerLog counts as off. When the whole file is gone,
    // as in the next row, the last value stays.
    QTest::newRow("ServerLog line removed")
        << QByteArray("[system]\nDebug=1\nLocalIP=10.0.0.1\n") << 1 << QByteArray("10.0.0.1")
        << false;
    // The null value tells the test to delete the file instead of rewriting it.
    QTest::newRow("file deleted: debug off, the other settings stay")
        << QByteArray() << 0 << QByteArray("10.0.0.1") << true;
}

void TestConfig::changeSeenAfterMoreThan120Seconds()
{
    QFETCH(QByteArray, changed);
    QFETCH(int, debugAfter);
    QFETCH(QByteArray, ipAfter);
    QFETCH(bool, laterInitialIsServer);
    LoadedAtT0 at;
    QVERIFY(at.Load("[system]\nDebug=1\nServerLog=1\nLocalIP=10.0.0.1\n"));
    InProcessRegistry& r = *at.r;
    // InitialEx with 0 asks for local mode outright, so Main goes to Main.log although ServerLog
    // is 1 in the file.
    r.app.InitialEx(QStringLiteral("Main"), 0, QString());
    if (changed.isNull())
        QVERIFY(QFile::remove(at.path() + QStringLiteral("/Debug.ini")));
    else
        QVERIFY(PutDebugIni(at.path(), changed));

    // Exactly 120000 ms after the load. The file has already changed, but the limit must be
    // passed, not just reached, so the old values still hold.
    at.clock.SetMSecs(LocalMSecs(kT0) + 120000);
    r.Write("Main", ELT_Log_Debug, "old value");
    QCOMPARE(r.Debug(), 1);
    QCOMPARE(AskIp(r.app, 16), IpResult(1, "10.0.0.1", 16));

    at.clock.Advance(1);
    // The write itself brings the refresh, and the refresh comes before the record is filtered:
    // with Debug now 0 this very record is missing from the log.
    r.Write("Main", ELT_Log_Debug, "new value");
    QCOMPARE(r.Debug(), debugAfter);
    QCOMPARE(AskIp(r.app, 16), IpResult(1, ipAfter, 16));
    // Initial takes its mode from ServerLog as last read, so this later registration shows which
    // value the refresh left.
    r.app.Initial(QStringLiteral("Later"));
    r.Write("Later", ELT_Log_ALL, "x");

    // Main was registered at T0, yet its banner carries the time of the first record, because the
    // file is begun when something is written to it.
    QByteArray expected = Banner(kStamp120s000) + DebugRecord(kStamp120s000, "old value");
    if (debugAfter > 0)
        expected += DebugRecord(kStamp120s001, "new value");
    QCOMPARE(ReadFile(DayDir(at.path()) + "Main.log"), expected);
    // A server-mode name carries the time of the first record, here 09:07:03 as 090703, so the
    // name alone tells the two modes apart.
    const QString later = laterInitialIsServer ? QStringLiteral("Later_090703_frist.log")
                                               : QStringLiteral("Later.log");
    QVERIFY2(QFile::exists(DayDir(at.path()) + later), qPrintable(later));
}

void TestConfig::nextRefreshCountsFromThePreviousOne()
{
    LoadedAtT0 at;
    QVERIFY(at.Load("[system]\nDebug=1\n"));
    InProcessRegistry& r = *at.r;
    r.app.InitialEx(QStringLiteral("Main"), 0, QString());
    QCOMPARE(r.Debug(), 1);

    // A record for a name that was never registered drives the refresh
    // too, and writes nothing.
    QVERIFY(PutDebugIni(at.path(), "[system]\nDebug=2\n"));
    at.clock.SetMSecs(LocalMSecs(kT0) + 120000);
    r.Write("Nobody", ELT_Log_ALL, "x");
    QCOMPARE(r.Debug(), 1);
    at.clock.Advance(1);
    r.Write("Nobody", ELT_Log_ALL, "x");
    QCOMPARE(r.Debug(), 2);
    // Main is registered but has no record yet, and the records for Nobody are thrown away, so
    // nothing has been made under Log.
    QCOMPARE(TreeOf(at.path() + QStringLiteral("/Log")), QStringList());

    QVERIFY(PutDebugIni(at.path(), "[system]\nDebug=33\n"));
    // This is T0 + 240.001 s, exactly 120 s after the refresh. If the time were counted in steps
    // of 120 s from the load, a refresh would be due here; that Debug stays 2 shows it runs from
    // the previous refresh.
    at.clock.Advance(120000);
    r.Write("Main", ELT_Log_ALL, "120 s after the refresh");
    QCOMPARE(r.Debug(), 2);
    at.clock.Advance(1);
    r.Write("Main", ELT_Log_ALL, "120.001 s after the refresh");
    QCOMPARE(r.Debug(), 33);
    QCOMPARE(ReadFile(DayDir(at.path()) + "Main.log"),
             Banner(kStamp240s001) + Record(kStamp240s001, "120 s after the refresh")
                 + Record(kStamp240s002, "120.001 s after the refresh"));
}

// A wall clock set back an hour must not hold the refresh off for that
// hour: the first record that reads an earlier time than the last refresh
// reads the file again.
void TestConfig::clockSetBackRefreshesAtOnce()
{
    LoadedAtT0 at;
    QVERIFY(at.Load("[system]\nDebug=1\n"));
    InProcessRegistry& r = *at.r;
    r.app.InitialEx(QStringLiteral("Main"), 0, QString());
    QVERIFY(PutDebugIni(at.path(), "[system]\nDebug=0\n"));
    // The time passed is now minus 3600000 ms. A plain test for more than 120000 would stay false
    // until the clock had made up the hour and two minutes more.
    at.clock.Set(QStringLiteral("2024-03-05 08:05:03.240"));
    r.Write("Main", ELT_Log_ALL, "an hour back");
    QCOMPARE(r.Debug(), 0);
}

void TestConfig::readAtRegistrationThatSetsTheBaseDirectory()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    ScopedFakeClock clock(kT0);
    const QString base = tmp.path() + QStringLiteral("/base");
    // Two old day directories, one on each side of the limit that LogSaveDay=1 sets at T0: the
    // cut-off date is 2024-03-04.
    QVERIFY(QDir().mkpath(base + QStringLiteral("/Log/2024-03-03")));
    QVERIFY(QDir().mkpath(base + QStringLiteral("/Log/2024-03-04")));
    QVERIFY(PutDebugIni(base, "[system]\nDebug=1\nLogSaveDay=1\nServerLog=1\nMergeDebugLog=0\n"
                              "LogDirName=Logs\nLocalIP=10.0.0.1\n"));
    // A registry without a base directory stands for a library linked into its host. It has no
    // place to look for Debug.ini until a registration names one.
    InProcessRegistry r{QString()};
    // Nothing is read before the base directory is known.
    QCOMPARE(r.Debug(), 0);
    QCOMPARE(AskIp(r.app, 16), IpResult(0, QByteArray(), 16));
    // Naming the base directory makes the registry read the file during this call, so the settings
    // must hold for this registration too, not just for later ones. The checks below go through
    // them one by one.
    r.app.InitialEx(QStringLiteral("Main"), 0, base);
    QCOMPARE(r.Debug(), 1);
    QCOMPARE(AskIp(r.app, 16), IpResult(1, "10.0.0.1", 16));
    r.app.Initial(QStringLiteral("Later"));
    r.Write("Main", ELT_Log_Debug, "dbg");
    r.Write("Later", ELT_Log_ALL, "x");
    // The log root was fixed before the file was read: Log, not Logs.
    QVERIFY(!QFile::exists(base + QStringLiteral("/Logs")));
    // The period read here is the one of this registration's pass.
    QCOMPARE(r.diagnostics.WithLabel(kCutOff), QStringList({kCutOff + "2024-03-04"}));
    QVERIFY(!QFile::exists(base + QStringLiteral("/Log/2024-03-03")));
    // The cut-off date itself is kept; a directory goes when its date is earlier.
    QVERIFY(QFile::exists(base + QStringLiteral("/Log/2024-03-04")));
    // The merge switch read here goes with this registration's log.
    QCOMPARE(ReadFile(DayDir(base) + "Main_Debug.log"), Banner(kStampT0) + DebugRecord(kStampT0, "dbg"));
    // With MergeDebugLog=0 the debug record goes to Main_Debug.log alone, and as Main got no
    // ordinary record its main file is never begun.
    QVERIFY(!QFile::exists(DayDir(base) + "Main.log"));
    // A server-mode file begins with its first record and has no banner. Later is in that mode
    // because ServerLog=1 was read before it was registered.
    QCOMPARE(ReadFile(DayDir(base) + "Later_090503_frist.log"), Record(kStampT0, "x"));
}

void TestConfig::readAtLoadOnlyWhenTheBaseDirectoryIsKnown_data()
{
    AddLoadRows();
}

// The load itself: a host that opens the library after its application
// object has the file of its own folder read before any call; a host
// linked to it, only once a registration names the base directory. Both
// through the C functions.
void TestConfig::readAtLoadOnlyWhenTheBaseDirectoryIsKnown()
{
    // The rows carry the way of loading as an int, which is turned back into Load for each use.
    QFETCH(int, load);
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    HostRun host(tmp.path());
    // Where the base directory lies depends on the way of loading, so it is asked for first, and
    // Debug.ini has to be in it before the host starts.
    const QString base = BaseDirFor(host, Load(load));
    QVERIFY(PutDebugIni(base, "[system]\nDebug=1\nLocalIP=10.0.0.1\n"));
    // The commands run in this order in one host process, so the first two see the library before
    // any registration and the last two see it after.
    const HostResult r = host.run(Load(load), {
        NamedCmd("debug-at-load", {"debug"}),
        NamedCmd("ip-at-load", {"ip", "16"}),
        NamedCmd("register", {"initpath", "Main", "0", base}),
        NamedCmd("debug-registered", {"debug"}),
        NamedCmd("ip-registered", {"ip", "16"}),
    });
    QCOMPARE(r.exitCode, 0);
    const bool atLoad = Load(load) == Load::AfterApp;
    QCOMPARE(r.step("debug-at-load"), atLoad ? QStringLiteral("rc=1") : QStringLiteral("rc=0"));
    QCOMPARE(r.step("ip-at-load"), atLoad ? IpResult(1, "10.0.0.1", 16) : IpResult(0, QByteArray(), 16));
    QCOMPARE(r.step("register"), QStringLiteral("rc=1"));
    // From here both ways of loading must agree; for the host that had already read the file, the
    // registration must not lose the settings.
    QCOMPARE(r.step("debug-registered"), QStringLiteral("rc=1"));
    QCOMPARE(r.step("ip-registered"), IpResult(1, "10.0.0.1", 16));
}

void TestConfig::retentionPeriod_data()
{
    // On 2024-07-01 the cut-off date is today minus the period.
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QString>("cutOff");
    // 2024-07-01 is day 183 of a leap year, so 180 days earlier is day 3, 2024-01-03. The null
    // value means that no file is made at all.
    QTest::newRow("no file: 180 days") << QByteArray() << "2024-01-03";
    QTest::newRow("absent key: 180 days") << QByteArray("[system]\nDebug=0\n") << "2024-01-03";
    QTest::newRow("0: 180 days") << QByteArray("[system]\nLogSaveDay=0\n") << "2024-01-03";
    QTest::newRow("negative: 180 days") << QByteArray("[system]\nLogSaveDay=-7\n") << "2024-01-03";
    QTest::newRow("not a number: 180 days") << QByteArray("[system]\nLogSaveDay=abc\n") << "2024-01-03";
    // 4294967297 is 2^32 + 1. Wrapped to 1 it would move the cut-off to 2024-06-30 and delete
    // almost all logs, so a number out of range must give the long default.
    QTest::newRow("beyond the int range: 180 days, never wrapped to 1")
        << QByteArray("[system]\nLogSaveDay=4294967297\n") << "2024-01-03";
    // This is 30 - 2^32, which would wrap to a believable 30 and a cut-off of 2024-06-01.
    QTest::newRow("below the int range: 180 days, never wrapped to 30")
        << QByteArray("[system]\nLogSaveDay=-4294967266\n") << "2024-01-03";
    QTest::newRow("30 days") << QByteArray("[system]\nLogSaveDay=30\n") << "2024-06-01";
    QTest::newRow("1 day") << QByteArray("[system]\nLogSaveDay=1\n") << "2024-06-30";
}

void TestConfig::retentionPeriod()
{
    QFETCH(QByteArray, ini);
    QFETCH(QString, cutOff);
    QTemporaryDir base;
    QVERIFY(base.isValid());
    ScopedFakeClock clock(QStringLiteral("2024-07-01 12:00:00.000"));
    if (!ini.isNull())
        QVERIFY(PutDebugIni(base.path(), ini));
    InProcessRegistry r(base.path());
    // The registration starts the clean-up pass that reports the cut-off date. The comparison
    // below takes the whole list, so a second pass with its own message would fail it.
    r.app.Initial(QStringLiteral("Main"));
    QCOMPARE(r.diagnostics.WithLabel(kCutOff), QStringList({kCutOff + cutOff}));
}

void TestConfig::serverLogOnlyForLaterInitial()
{
    LoadedAtT0 at;
    QVERIFY(at.Load("[system]\nServerLog=1\n"));
    InProcessRegistry& r = *at.r;
    // The three registrations made while ServerLog is 1 differ in who chooses the mode: Initial
    // leaves it to the file, while InitialEx states it, with or without a path.
    r.app.Initial(QStringLiteral("ByConfig"));
    r.app.InitialEx(QStringLiteral("Local"), 0, QString());
    r.app.InitialEx(QStringLiteral("LocalPath"), 0, at.path());
    QVERIFY(PutDebugIni(at.path(), "[system]\nServerLog=0\n"));
    at.clock.SetMSecs(LocalMSecs(kT0) + 120001);
    // This write brings the refresh that reads ServerLog=0, so it has to come before AfterChange
    // is registered; otherwise that log would still take the old value.
    r.Write("ByConfig", ELT_Log_ALL, "a");
    r.app.Initial(QStringLiteral("AfterChange"));
    // The mode given as 1 wins over the file, which now says 0.
    r.app.InitialEx(QStringLiteral("Server"), 1, QString());
    r.Write("AfterChange", ELT_Log_ALL, "b");
    r.Write("Local", ELT_Log_ALL, "c");
    r.Write("LocalPath", ELT_Log_ALL, "d");
    r.Write("Server", ELT_Log_ALL, "e");
    const QString day = DayDir(at.path());
    // The log keeps the mode it was registered with, although ServerLog has since become 0. The
    // time in its name is that of its first record, not of its registration.
    QCOMPARE(ReadFile(day + "ByConfig_090703_frist.log"), Record(kStamp120s001, "a"));
    QCOMPARE(ReadFile(day + "AfterChange.log"), Banner(kStamp120s001) + Record(kStamp120s001, "b"));
    QCOMPARE(ReadFile(day + "Local.log"), Banner(kStamp120s001) + Record(kStamp120s001, "c"));
    QCOMPARE(ReadFile(day + "LocalPath.log"), Banner(kStamp120s001) + Record(kStamp120s001, "d"));
    QCOMPARE(ReadFile(day + "Server_090703_frist.log"), Record(kStamp120s001, "e"));
    // The full listing makes sure that no log also left a file under the name of the other mode.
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
    // The default for a key never seen is to merge, but a value that is no number counts as 0 and
    // keeps debug records apart.
    QTest::newRow("absent means merged, not a number means 0")
        << QByteArray() << QByteArray("no") << true << false;
    // Here the missing key does not bring the default back: the 0 read at load still holds, so
    // After does not merge either.
    QTest::newRow("a removed key keeps the last value")
        << QByteArray("0") << QByteArray() << false << false;
    // 4294967297 would wrap to 1 and merge, the opposite of what this row expects.
    QTest::newRow("beyond the int range is no number: 0, never wrapped to 1")
        << QByteArray("4294967297") << QByteArray("1") << false << true;
}

void TestConfig::mergeDebugLogOnlyForLaterLogs()
{
    QFETCH(QByteArray, atLoad);
    QFETCH(QByteArray, later);
    QFETCH(bool, beforeMerges);
    QFETCH(bool, afterMerges);
    // Debug=1 is in each version of the file, so the debug records are written and the one open
    // question is which file they go to.
    auto ini = [](const QByteArray& merge) {
        QByteArray content = "[system]\nDebug=1\n";
        if (!merge.isNull())
            content += "MergeDebugLog=" + merge + "\n";
        return content;
    };
    LoadedAtT0 at;
    QVERIFY(at.Load(ini(atLoad)));
    InProcessRegistry& r = *at.r;
    r.app.Initial(QStringLiteral("Before"));
    QVERIFY(PutDebugIni(at.path(), ini(later)));
    at.clock.SetMSecs(LocalMSecs(kT0) + 120001);
    // The record for Before comes first because it brings the refresh; After must be registered
    // with the new value already read.
    r.Write("Before", ELT_Log_Debug, "b");
    r.app.Initial(QStringLiteral("After"));
    r.Write("After", ELT_Log_Debug, "a");
    const QString day = DayDir(at.path());
    // The record goes to exactly one file, and its name shows whether the log was registered with
    // merging on.
    const QString before = beforeMerges ? QStringLiteral("Before.log") : QStringLiteral("Before_Debug.log");
    const QString after = afterMerges ? QStringLiteral("After.log") : QStringLiteral("After_Debug.log");
    QCOMPARE(ReadFile(day + before), Banner(kStamp120s001) + DebugRecord(kStamp120s001, "b"));
    QCOMPARE(ReadFile(day + after), Banner(kStamp120s001) + DebugRecord(kStamp120s001, "a"));
    // The listing is sorted by name, so After comes before Before whichever of the two endings
    // they have.
    QCOMPARE(QDir(day).entryList(QDir::Files), QStringList({after, before}));
}

void TestConfig::logDirNameWithBaseDirectoryKnownAtLoad_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QString>("dirName");
    QTest::addColumn<bool>("refused");
    QTest::newRow("Logs") << QByteArray("Logs") << "Logs" << false;
    // An empty value counts as not set and gives no diagnostic, unlike the names that are refused.
    QTest::newRow("empty value keeps Log") << QByteArray("") << "Log" << false;
    // Only one directory inside the base directory: nothing else is named.
    QTest::newRow("a path out of the base directory keeps Log")
        << QByteArray("../../escape") << "Log" << true;
    QTest::newRow("a path below it keeps Log") << QByteArray("Logs/deeper") << "Log" << true;
    // This would still mean a directory directly inside the base, but a slash anywhere is enough
    // for refusal.
    QTest::newRow("a trailing slash keeps Log") << QByteArray("Logs/") << "Log" << true;
    QTest::newRow("the base directory itself keeps Log") << QByteArray(".") << "Log" << true;
    QTest::newRow("its parent keeps Log") << QByteArray("..") << "Log" << true;
    // What is refused is a name that is exactly one or two dots; a search for ".." anywhere in the
    // value would wrongly refuse this one.
    QTest::newRow("dots within a name are a name") << QByteArray("..Logs..") << "..Logs.." << false;
}

void TestConfig::logDirNameWithBaseDirectoryKnownAtLoad()
{
    QFETCH(QByteArray, value);
    QFETCH(QString, dirName);
    QFETCH(bool, refused);
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    // Two levels down, so that a name that climbed out would land inside
    // the temporary tree, where the test looks for it.
    const QString base = tmp.path() + QStringLiteral("/host/app");
    QVERIFY(PutDebugIni(base, "[system]\nLogDirName=" + value + "\n"));
    ScopedFakeClock clock(kT0);
    InProcessRegistry r(base);
    r.app.Initial(QStringLiteral("Main"));
    r.Write("Main", ELT_Log_ALL, "first");
    // A later change of the name never moves the log root.
    QVERIFY(PutDebugIni(base, "[system]\nLogDirName=Moved\n"));
    // One millisecond past the limit, so the next write reads the file with the new name in it.
    // Both records must still be found in the first directory.
    clock.SetMSecs(LocalMSecs(kT0) + 120001);
    r.Write("Main", ELT_Log_ALL, "second");
    QCOMPARE(ReadFile(DayDir(base, dirName) + "Main.log"),
             Banner(kStampT0) + Record(kStampT0, "first") + Record(kStamp120s001, "second"));
    QVERIFY(!QFile::exists(base + QStringLiteral("/Moved")));
    QCOMPARE(TreeOf(tmp.path()).filter(QStringLiteral("escape")), QStringList());
    const QString refusal = QStringLiteral("日志目录名无效，未采用：");
    // For a refused name the message comes exactly once, with the value as it stood in the file.
    // Reading the file again adds no second one.
    QCOMPARE(r.diagnostics.WithLabel(refusal),
             refused ? QStringList({refusal + QString::fromLatin1(value)}) : QStringList());
}

void TestConfig::settingsFileReadUpTo64KiB_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("read");
    // 65536 is 64 times 1024, and the limit itself is still allowed.
    QTest::newRow("64 KiB: read") << 65536 << true;
    QTest::newRow("one byte more: not read, like an unreadable file") << 65537 << false;
}

void TestConfig::settingsFileReadUpTo64KiB()
{
    QFETCH(int, size);
    QFETCH(bool, read);
    // The keys come last: a reader that stopped at the cap would see a
    // cut line, never a whole key.
    const QByteArray keys = "[system]\nDebug=1\nLocalIP=10.0.0.1\n";
    // The 3 are "; " before the dots and the line end after them. With 34 bytes of keys and a size
    // of 65536 this makes 65499 dots, all in one comment line.
    const QByteArray padding = "; " + QByteArray(size - keys.size() - 3, '.') + "\n";
    QCOMPARE(padding.size() + keys.size(), size);
    LoadedAtT0 at;
    QVERIFY(at.Load(padding + keys));
    InProcessRegistry& r = *at.r;
    // A file that is too long is not read in part: neither key arrives, and the values are those
    // of a registry without a file.
    QCOMPARE(r.Debug(), read ? 1 : 0);
    QCOMPARE(AskIp(r.app, 16), read ? IpResult(1, "10.0.0.1", 16) : IpResult(0, QByteArray(), 16));
    const QString tooLong = QStringLiteral("配置文件过大，未读取：");
    QCOMPARE(r.diagnostics.WithLabel(tooLong),
             read ? QStringList() : QStringList({tooLong + at.path() + QStringLiteral("/Debug.ini")}));
}

void TestConfig::nonAsciiValuesAreGb2312()
{
    // The codec may be missing from a Qt build, and codecForName then gives null, so this is
    // checked before it is used.
    QTextCodec* gb2312 = QTextCodec::codecForName("GB2312");
    QVERIFY(gb2312);
    const QString dirName = QStringLiteral("日志目录");
    const QString ip = QStringLiteral("本机地址");
    const QByteArray ini =
        gb2312->fromUnicode(QStringLiteral("[system]\nLogDirName=%1\nLocalIP=%2\n").arg(dirName, ip));
    // Not UTF-8, so a reader that ignored the codec would get other text.
    QVERIFY(QString::fromUtf8(ini).toUtf8() != ini);
    LoadedAtT0 at;
    QVERIFY(at.Load(ini));
    InProcessRegistry& r = *at.r;
    // The file holds GB2312, but the caller gets UTF-8. These four characters take 12 bytes and
    // the zero, well within 32.
    QCOMPARE(AskIp(r.app, 32), IpResult(1, ip.toUtf8(), 32));
    r.app.Initial(QStringLiteral("Main"));
    r.Write("Main", ELT_Log_ALL, "x");
    QCOMPARE(ReadFile(DayDir(at.path(), dirName) + "Main.log"), Banner(kStampT0) + Record(kStampT0, "x"));
    // The decoded name must be the only directory, so a second one under wrongly decoded bytes
    // would show up here.
    QCOMPARE(QDir(at.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList({dirName}));
    // Read only: the file keeps its bytes.
    QCOMPARE(ReadFile(at.path() + QStringLiteral("/Debug.ini")), ini);
}

void TestConfig::localIpIntoCallersBuffer_data()
{
    QTest::addColumn<bool>("configured");
    QTest::addColumn<int>("nsize");
    QTest::addColumn<bool>("nullBuffer");
    QTest::addColumn<QString>("expected");
    // The rows pin down the order of the checks: size first (-1), then the buffer (-2), then
    // whether there is an address (0), then whether it fits (-3). Where two conditions hold at
    // once, the earlier one gives the result.
    QTest::newRow("nsize 0 gives -1, also with a null buffer")
        << true << 0 << true << IpResult(-1, QByteArray(), 0);
    QTest::newRow("nsize 0 gives -1 before the address is found too small")
        << true << 0 << false << IpResult(-1, QByteArray(), 0);
    // IpBuffer gives the same four guard bytes for -4 as for 0, so the expected text can be made
    // with 0.
    QTest::newRow("negative nsize gives -1") << false << -4 << false << IpResult(-1, QByteArray(), 0);
    QTest::newRow("null buffer gives -2, also with no address")
        << false << 16 << true << IpResult(-2, QByteArray(), 16);
    QTest::newRow("no address gives 0, buffer untouched")
        << false << 16 << false << IpResult(0, QByteArray(), 16);
    // The address has 8 characters and the closing zero needs a ninth byte. It is not cut to fit:
    // nothing at all is written.
    QTest::newRow("8 bytes do not fit nsize 8: -3, buffer untouched")
        << true << 8 << false << IpResult(-3, QByteArray(), 8);
    QTest::newRow("8 bytes and the zero fill nsize 9") << true << 9 << false << IpResult(1, "10.0.0.1", 9);
    // Nine bytes are written; the remaining 3 of the 12 and the 4 guard bytes must still be "Z".
    QTest::newRow("a larger buffer keeps the bytes after the zero")
        << true << 12 << false << IpResult(1, "10.0.0.1", 12);
}

void TestConfig::localIpIntoCallersBuffer()
{
    QFETCH(bool, configured);
    QFETCH(int, nsize);
    QFETCH(bool, nullBuffer);
    QFETCH(QString, expected);
    QTemporaryDir base;
    QVERIFY(base.isValid());
    // In both cases there is a file to read; without an address it merely lacks the key.
    QVERIFY(PutDebugIni(base.path(), configured ? "[system]\nLocalIP=10.0.0.1\n" : "[system]\nDebug=0\n"));
    // No fake clock is needed: the address is read as the registry is built, and the single call
    // that follows does not depend on the time.
    InProcessRegistry r(base.path());
    QCOMPARE(AskIp(r.app, nsize, nullBuffer), expected);
}

QTEST_GUILESS_MAIN(TestConfig)
#include "tst_config.moc"
